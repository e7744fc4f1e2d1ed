// Data stream against Qt's QDataStream, and the encrypted file device against
// the plain file device it is built on.
//
// DataStreamWrite1M / DataStreamRead1M: one million mixed items (int, double,
// short, 64-bit int, an 8-byte string) into and out of a byte array. Both
// libraries lay them out the same way (big-endian, 32-bit length + bytes).
// CryptWrite256M / CryptRead256M: 256 MiB sequentially in 64 KiB chunks, in
// /dev/shm when there is one so that the disk does not dominate; the peer
// "PlainFile" is VLFile itself.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

#include <vlcommon/core/VLDataStream.h>
#include <vlcommon/storage/VLCryptFileDevice.h>
#include <vlcommon/storage/VLFile.h>

#if defined(VLB_HAVE_QT)
#include <QByteArray>
#include <QDataStream>
#endif

using namespace VELLORA;

namespace {

// kItems counts single values, not groups: each pass of writeMixed writes five, so 200,000 passes
// give 1,000,000 items, the figure SetItemsProcessed reports per iteration.
constexpr int kItems = 1000000;
// 65,536 bytes per write; 256 MiB divides evenly into 4,096 of these chunks, so writeFile never
// needs a partial last chunk.
constexpr int kChunk = 64 * 1024;
// 256 << 20 = 268,435,456 bytes; the LL suffix keeps the shift and the byte counts built from it
// 64-bit.
constexpr std::int64_t kFileBytes = 256LL << 20;

// An 8-byte string is written at the end of every group; the read loops add its length to their
// sum.
const std::string kText = "item-xyz";

// The order of the five values here must match the order of the >> chain in the read benchmark, or
// every later field is decoded from the wrong bytes.
void writeMixed(VLDataStream& s)
{
    for (int i = 0; i < kItems; i += 5) {
        // The 64-bit value is cast before the multiply, so the product is computed in 64 bits; i *
        // 0.5 makes the second value a double.
        s << i << i * 0.5 << static_cast<short>(i) << static_cast<std::int64_t>(i) * 3 << kText;
    }
}

void BM_DataStreamWrite1M_VL(benchmark::State& state)
{
    for (auto _ : state) {
        // A fresh array each iteration, so every timed write starts from empty and the cost of
        // growing the buffer is included.
        VLByteArray ba;
        VLDataStream s(ba);
        writeMixed(s);
        // Using the buffer's pointer keeps the compiler from discarding the writes as unused.
        benchmark::DoNotOptimize(ba.constData());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_DataStreamWrite1M_VL)->Name("DataStreamWrite1M_VL")->Unit(benchmark::kMillisecond);

void BM_DataStreamRead1M_VL(benchmark::State& state)
{
    // The input is encoded once, outside the timing; the inner block ends the writing stream
    // before any read starts.
    VLByteArray ba;
    {
        VLDataStream s(ba);
        writeMixed(s);
    }
    // The timed loop reads only through this const reference, so the encoded bytes stay the same
    // across iterations.
    const VLByteArray& data = ba;
    for (auto _ : state) {
        // A new stream each iteration starts reading again from the first byte.
        VLDataStream s(data);
        std::int64_t sum = 0;
        int i;
        double d;
        short sh;
        std::int64_t l;
        std::string str;
        for (int n = 0; n < kItems; n += 5) {
            s >> i >> d >> sh >> l >> str;
            // Every decoded value feeds the sum, so no read can be dropped as dead code.
            sum += i + sh + l + static_cast<std::int64_t>(d) + static_cast<std::int64_t>(str.size());
        }
        // Status is checked once after all 200,000 groups; any failed read turns the row into an
        // error instead of a timing.
        if (s.status() != VLDataStream::STATUS_OK)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_DataStreamRead1M_VL)->Name("DataStreamRead1M_VL")->Unit(benchmark::kMillisecond);

#if defined(VLB_HAVE_QT)
// A QByteArray rather than a QString, so Qt writes a 32-bit length and the raw bytes, as the VL
// string does.
const QByteArray kQtText("item-xyz");

void writeMixedQt(QDataStream& s)
{
    for (int i = 0; i < kItems; i += 5) {
        // Explicit qint32, qint16 and qint64 casts give Qt the same field widths as the VL loop.
        s << static_cast<qint32>(i) << i * 0.5 << static_cast<qint16>(i) << static_cast<qint64>(i) * 3 << kQtText;
    }
}

void BM_DataStreamWrite1M_Qt(benchmark::State& state)
{
    for (auto _ : state) {
        QByteArray ba;
        QDataStream s(&ba, QIODevice::WriteOnly);
        writeMixedQt(s);
        benchmark::DoNotOptimize(ba.constData());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_DataStreamWrite1M_Qt)->Name("DataStreamWrite1M_Qt")->Unit(benchmark::kMillisecond);

void BM_DataStreamRead1M_Qt(benchmark::State& state)
{
    QByteArray ba;
    {
        QDataStream s(&ba, QIODevice::WriteOnly);
        writeMixedQt(s);
    }
    for (auto _ : state) {
        // Built from a const array, the stream is read-only and starts at the first byte on each
        // iteration.
        QDataStream s(ba);
        std::int64_t sum = 0;
        qint32 i;
        double d;
        qint16 sh;
        qint64 l;
        QByteArray str;
        for (int n = 0; n < kItems; n += 5) {
            s >> i >> d >> sh >> l >> str;
            sum += i + sh + l + static_cast<std::int64_t>(d) + str.size();
        }
        if (s.status() != QDataStream::Ok)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_DataStreamRead1M_Qt)->Name("DataStreamRead1M_Qt")->Unit(benchmark::kMillisecond);
#endif

std::string scratchPath(const char* name)
{
    // Prefers /dev/shm when it is writable and falls back to /tmp, e.g. "/dev/shm/vlbench-1234-cw"
    // for process 1234.
    const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    // The process id and the per-benchmark name keep scratch files of parallel runs and of the
    // four file benchmarks apart.
    return dir + "/vlbench-" + std::to_string(getpid()) + "-" + name;
}

std::vector<char> chunkData()
{
    // Returns the same 64 KiB pattern on every call; the byte at i is the low 8 bits of i * 31 +
    // (i >> 8), so it is not uniform.
    std::vector<char> chunk(kChunk);
    for (int i = 0; i < kChunk; ++i)
        chunk[static_cast<std::size_t>(i)] = static_cast<char>(i * 31 + (i >> 8));
    return chunk;
}

// Writes 256 MiB through dev into a fresh file.
bool writeFile(VLFile& dev, const std::string& path, const std::vector<char>& chunk)
{
    // Truncation makes every iteration rewrite the file from zero length instead of overwriting
    // existing data.
    if (!dev.Open(path, VLFile::OPEN_WRITE | VLFile::OPEN_CREATE | VLFile::OPEN_TRUNCATE))
        return false;
    for (std::int64_t done = 0; done < kFileBytes; done += kChunk) {
        // A write that returns anything but the full 64 KiB fails the whole pass.
        if (dev.WriteData(chunk.data(), kChunk) != kChunk)
            return false;
    }
    dev.Close();
    return true;
}

// The Device is a fresh instance each iteration but writes the same path, so each pass replaces
// the file left by the last one.
template <typename Device> void writeBench(benchmark::State& state, const char* name)
{
    const std::string path = scratchPath(name);
    const std::vector<char> chunk = chunkData();
    for (auto _ : state) {
        Device dev;
        if (!writeFile(dev, path, chunk)) {
            // The loop stops at the first failed write, so a broken run costs at most one pass.
            state.SkipWithError("write failed");
            break;
        }
    }
    // The scratch file is removed only after all iterations.
    unlink(path.c_str());
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

template <typename Device> void readBench(benchmark::State& state, const char* name)
{
    const std::string path = scratchPath(name);
    const std::vector<char> chunk = chunkData();
    {
        // The file is written once with the same Device type, so the encrypted read benchmark
        // reads a file written through the encrypted device.
        Device dev;
        if (!writeFile(dev, path, chunk)) {
            state.SkipWithError("write failed");
            // Returning before the loop leaves the row as an error with no timings.
            return;
        }
    }
    std::vector<char> buf(kChunk);
    for (auto _ : state) {
        Device dev;
        if (!dev.Open(path, VLFile::OPEN_READ)) {
            state.SkipWithError("open failed");
            break;
        }
        std::int64_t total = 0;
        // Reads until ReadData returns zero or a negative value; only bytes actually returned are
        // added to total.
        for (int n; (n = dev.ReadData(buf.data(), kChunk)) > 0;)
            total += n;
        // Anything but exactly 256 MiB, short or long, marks the row as an error.
        if (total != kFileBytes)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(buf.data());
    }
    unlink(path.c_str());
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

// writeFile takes a VLFile&, so VLCryptFileDevice must derive from VLFile; the two-letter names
// give each benchmark its own scratch file.
void BM_CryptWrite256M_VL(benchmark::State& state) { writeBench<VLCryptFileDevice>(state, "cw"); }
void BM_CryptWrite256M_PlainFile(benchmark::State& state) { writeBench<VLFile>(state, "pw"); }
void BM_CryptRead256M_VL(benchmark::State& state) { readBench<VLCryptFileDevice>(state, "cr"); }
void BM_CryptRead256M_PlainFile(benchmark::State& state) { readBench<VLFile>(state, "pr"); }
BENCHMARK(BM_CryptWrite256M_VL)->Name("CryptWrite256M_VL")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CryptWrite256M_PlainFile)->Name("CryptWrite256M_PlainFile")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CryptRead256M_VL)->Name("CryptRead256M_VL")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CryptRead256M_PlainFile)->Name("CryptRead256M_PlainFile")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
