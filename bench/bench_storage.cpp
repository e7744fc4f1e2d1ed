// Storage benchmarks: the zlib helpers against direct zlib calls and the gzip
// tool on the same 64 MiB of mixed data, and ini reads and writes.
//   <Case>_VL    our function
//   <Case>_Zlib  the same work with zlib called directly
//   <Case>_Gzip  gzip -6 / gunzip (a child process, files on disk)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include <vlcommon/storage/VLIniFile.h>
#include <vlcommon/storage/VLZlib.h>

using VELLORA::VLByteArray;

namespace {

constexpr std::size_t kDataSize = 64u * 1024u * 1024u;
constexpr int kLevel = 6;

// Text-like runs with stretches of noise: neither trivially compressible nor
// incompressible.
std::string mixedData(std::size_t size)
{
    std::mt19937 rng(12345);
    std::string out;
    out.reserve(size);
    const std::string words[] = {"meeting ", "video ", "client ", "frame ", "0123456789 ", "\r\n",
                                 "{\"cmd\":42,\"ok\":true} "};
    while (out.size() < size) {
        if (rng() % 4 == 0) {
            for (int i = 0; i < 64 && out.size() < size; ++i)
                out.push_back(static_cast<char>(rng()));
        } else {
            const std::string& w = words[rng() % 7];
            out.append(w, 0, std::min(w.size(), size - out.size()));
        }
    }
    return out;
}

struct Fixture {
    std::string dir;
    std::string plain;      // 64 MiB of mixed data
    std::string packed;     // its zlib stream
    std::string plainFile;  // the same on disk
    std::string packedFile; // zlib stream on disk
    std::string gzFile;     // gzip -6 of plainFile

    Fixture()
    {
        char templ[] = "/tmp/vlbench-storage-XXXXXX";
        dir = mkdtemp(templ);
        plain = mixedData(kDataSize);
        uLongf len = compressBound(plain.size());
        packed.resize(len);
        compress2(reinterpret_cast<Bytef*>(&packed[0]), &len, reinterpret_cast<const Bytef*>(plain.data()),
                  plain.size(), kLevel);
        packed.resize(len);
        plainFile = dir + "/plain";
        packedFile = dir + "/plain.z";
        gzFile = dir + "/plain.gz";
        std::ofstream(plainFile, std::ios::binary) << plain;
        std::ofstream(packedFile, std::ios::binary) << packed;
        run("gzip -6 -c '" + plainFile + "' > '" + gzFile + "'");
    }
    ~Fixture() { std::filesystem::remove_all(dir); }

    static void run(const std::string& cmd)
    {
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    }
};

Fixture& fx()
{
    static Fixture f;
    return f;
}

void setBytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kDataSize));
}

// ---- in memory ----

void ZlibCompress64M_VL(benchmark::State& state)
{
    const VLByteArray src(fx().plain);
    for (auto _ : state) {
        VLByteArray dst;
        if (VELLORA::zlib_compress(src, dst, kLevel) != 0)
            state.SkipWithError("compress failed");
        benchmark::DoNotOptimize(dst.constData());
    }
    setBytes(state);
}

void ZlibCompress64M_Zlib(benchmark::State& state)
{
    const std::string& src = fx().plain;
    for (auto _ : state) {
        uLongf len = compressBound(src.size());
        std::unique_ptr<Bytef[]> dst(new Bytef[len]);
        if (compress2(dst.get(), &len, reinterpret_cast<const Bytef*>(src.data()), src.size(), kLevel) != Z_OK)
            state.SkipWithError("compress failed");
        benchmark::DoNotOptimize(dst.get());
    }
    setBytes(state);
}

void ZlibCompress64M_Gzip(benchmark::State& state)
{
    const std::string cmd = "gzip -6 -c '" + fx().plainFile + "' > '" + fx().dir + "/out.gz'";
    for (auto _ : state)
        Fixture::run(cmd);
    setBytes(state);
}

void ZlibUncompress64M_VL(benchmark::State& state)
{
    const VLByteArray src(fx().packed);
    for (auto _ : state) {
        VLByteArray dst;
        if (VELLORA::zlib_uncompress(src, dst) != 0 || static_cast<std::size_t>(dst.size()) != kDataSize)
            state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(dst.constData());
    }
    setBytes(state);
}

// The cheapest direct call: one shot into a buffer of the known size.
void ZlibUncompress64M_Zlib(benchmark::State& state)
{
    const std::string& src = fx().packed;
    for (auto _ : state) {
        uLongf len = kDataSize;
        std::unique_ptr<Bytef[]> dst(new Bytef[len]);
        if (uncompress(dst.get(), &len, reinterpret_cast<const Bytef*>(src.data()), src.size()) != Z_OK)
            state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(dst.get());
    }
    setBytes(state);
}

void ZlibUncompress64M_Gzip(benchmark::State& state)
{
    const std::string cmd = "gunzip -c '" + fx().gzFile + "' > '" + fx().dir + "/out.plain'";
    for (auto _ : state)
        Fixture::run(cmd);
    setBytes(state);
}

// ---- file to file ----

void ZlibFileCompress64M_VL(benchmark::State& state)
{
    const std::string out = fx().dir + "/out.z";
    for (auto _ : state) {
        if (VELLORA::zlib_fileCompress(fx().plainFile, out, kLevel) != 0)
            state.SkipWithError("file compress failed");
    }
    setBytes(state);
}

// A plain deflate loop with stdio and 1 MiB buffers.
void ZlibFileCompress64M_Zlib(benchmark::State& state)
{
    const std::string out = fx().dir + "/out.z";
    std::vector<unsigned char> in(1 << 20), buf(1 << 20);
    for (auto _ : state) {
        FILE* src = std::fopen(fx().plainFile.c_str(), "rb");
        FILE* dst = std::fopen(out.c_str(), "wb");
        z_stream zs{};
        deflateInit(&zs, kLevel);
        int flush = Z_NO_FLUSH;
        do {
            zs.avail_in = static_cast<uInt>(std::fread(in.data(), 1, in.size(), src));
            zs.next_in = in.data();
            flush = std::feof(src) ? Z_FINISH : Z_NO_FLUSH;
            do {
                zs.avail_out = static_cast<uInt>(buf.size());
                zs.next_out = buf.data();
                deflate(&zs, flush);
                std::fwrite(buf.data(), 1, buf.size() - zs.avail_out, dst);
            } while (zs.avail_out == 0);
        } while (flush != Z_FINISH);
        deflateEnd(&zs);
        std::fclose(src);
        std::fclose(dst);
    }
    setBytes(state);
}

void ZlibFileCompress64M_Gzip(benchmark::State& state)
{
    ZlibCompress64M_Gzip(state);
}

void ZlibFileUncompress64M_VL(benchmark::State& state)
{
    const std::string out = fx().dir + "/out.plain";
    for (auto _ : state) {
        if (VELLORA::zlib_fileUncompress(fx().packedFile, out) != 0)
            state.SkipWithError("file uncompress failed");
    }
    setBytes(state);
}

void ZlibFileUncompress64M_Zlib(benchmark::State& state)
{
    const std::string out = fx().dir + "/out.plain";
    std::vector<unsigned char> in(1 << 20), buf(1 << 20);
    for (auto _ : state) {
        FILE* src = std::fopen(fx().packedFile.c_str(), "rb");
        FILE* dst = std::fopen(out.c_str(), "wb");
        z_stream zs{};
        inflateInit(&zs);
        int ret = Z_OK;
        do {
            zs.avail_in = static_cast<uInt>(std::fread(in.data(), 1, in.size(), src));
            if (zs.avail_in == 0)
                break;
            zs.next_in = in.data();
            do {
                zs.avail_out = static_cast<uInt>(buf.size());
                zs.next_out = buf.data();
                ret = inflate(&zs, Z_NO_FLUSH);
                std::fwrite(buf.data(), 1, buf.size() - zs.avail_out, dst);
            } while (zs.avail_out == 0);
        } while (ret != Z_STREAM_END);
        inflateEnd(&zs);
        std::fclose(src);
        std::fclose(dst);
    }
    setBytes(state);
}

void ZlibFileUncompress64M_Gzip(benchmark::State& state)
{
    ZlibUncompress64M_Gzip(state);
}

// ---- ini ----

struct IniFixture {
    std::string dir;
    std::string big;   // 10,000 keys in 100 sections
    std::string small; // target of the write benchmark
    IniFixture()
    {
        char templ[] = "/tmp/vlbench-ini-XXXXXX";
        dir = mkdtemp(templ);
        big = dir + "/big.ini";
        small = dir + "/small.ini";
        std::ofstream f(big);
        for (int s = 0; s < 100; ++s) {
            f << "; section " << s << "\n[Section" << s << "]\n";
            for (int k = 0; k < 100; ++k)
                f << "Key" << k << " = value of key " << k << " in section " << s << "\n";
            f << "\n";
        }
    }
    ~IniFixture() { std::filesystem::remove_all(dir); }
};

IniFixture& ini()
{
    static IniFixture f;
    return f;
}

// One lookup of a key near the end of a 10,000-key file (read and parse).
void IniRead10kKeys_VL(benchmark::State& state)
{
    for (auto _ : state) {
        std::string v = GetInifileString("section99", "key99", ini().big.c_str());
        if (v.empty())
            state.SkipWithError("key not found");
        benchmark::DoNotOptimize(v.data());
    }
}

// The whole last section of the same file as a map.
void IniReadSection10kKeys_VL(benchmark::State& state)
{
    std::map<std::string, std::string> out;
    for (auto _ : state) {
        GetIniFileSection(ini().big.c_str(), "Section99", out);
        if (out.size() != 100)
            state.SkipWithError("section incomplete");
    }
}

// 1,000 writes of different keys into one file (each an atomic, synced replace).
void IniWrite1000_VL(benchmark::State& state)
{
    for (auto _ : state) {
        std::filesystem::remove(ini().small);
        for (int i = 0; i < 1000; ++i) {
            const std::string key = "Key" + std::to_string(i);
            if (!SetInifileString("Section", key.c_str(), "value", ini().small.c_str()))
                state.SkipWithError("write failed");
        }
    }
}

} // namespace

BENCHMARK(ZlibCompress64M_VL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZlibCompress64M_Zlib)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZlibCompress64M_Gzip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZlibUncompress64M_VL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZlibUncompress64M_Zlib)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZlibUncompress64M_Gzip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZlibFileCompress64M_VL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZlibFileCompress64M_Zlib)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZlibFileCompress64M_Gzip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZlibFileUncompress64M_VL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZlibFileUncompress64M_Zlib)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZlibFileUncompress64M_Gzip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(IniRead10kKeys_VL)->Unit(benchmark::kMicrosecond);
BENCHMARK(IniReadSection10kKeys_VL)->Unit(benchmark::kMicrosecond);
BENCHMARK(IniWrite1000_VL)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
