// Text conversions and CRC-16 against Qt 5.
//
// Utf8RoundTrip1M: UTF-8 -> UTF-16 -> UTF-8 of 1 MiB of mixed text (English
// words, Chinese, accented Latin and Cyrillic, some emoji), against
// QString::fromUtf8 / toUtf8. The one-way halves are measured too.
// Crc16_1M: CRC-16/X-25 of 1 MiB. Qt's two-argument qChecksum computes the
// same CRC (ISO 3309, the HDLC frame check: check value 0x906E), which is
// verified before it is measured; a plain byte-at-a-time table CRC is shown as
// a second reference.
#include <benchmark/benchmark.h>

#include <vlcommon/core/stdstring.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(VLB_HAVE_QT)
#include <QByteArray>
#include <QString>
#endif

namespace {

const std::string& mixedText()
{
    // Built once on first use as a function-local static and then shared by every VL and Qt text
    // benchmark, so all of them convert the same bytes.
    static const std::string text = [] {
        // Eight pieces; the longest, the meeting sentence, is under 64 bytes, which the reserve
        // below relies on.
        const char* pieces[] = {
            "The quick brown fox jumps over the lazy dog. ",
            "Meeting room 42 is ready; please join at 10:30. ",
            "\xE4\xBC\x9A\xE8\xAE\xAE\xE5\xB7\xB2\xE5\xBC\x80\xE5\xA7\x8B\xEF\xBC\x8C"
            "\xE8\xAF\xB7\xE5\x8A\xA0\xE5\x85\xA5\xE3\x80\x82", // Chinese sentence
            "\xE8\xA7\x86\xE9\xA2\x91\xE4\xBC\x9A\xE8\xAE\xAE\xE5\xAE\xA2\xE6\x88\xB7"
            "\xE7\xAB\xAF ",
            "Caf\xC3\xA9 na\xC3\xAFve r\xC3\xA9sum\xC3\xA9 ",
            "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80 ",
            "{\"id\":12345,\"name\":\"user\"} ",
            "\xF0\x9F\x98\x80\xF0\x9F\x91\x8D ",
        };
        std::string s;
        // The loop stops at the first size of 1 MiB or more, and the final piece adds under 64
        // bytes, so this one reserve means no reallocation.
        s.reserve((1u << 20) + 64);
        // The fixed seed makes the sequence of pieces, and so the text, the same on every run.
        unsigned state = 12345;
        while (s.size() < (1u << 20)) {
            state = state * 1103515245u + 12345u;
            // The upper bits of the generator state, taken mod 8, pick the next piece, so every
            // piece can appear.
            s += pieces[(state >> 16) % (sizeof pieces / sizeof pieces[0])];
        }
        // Cut back to a character boundary just below 1 MiB.
        std::size_t n = 1u << 20;
        // UTF-8 continuation bytes have the form 10xxxxxx; stepping back past them lands on the
        // start of the character that crosses the 1 MiB mark, e.g. a three-byte character starting
        // at 1,048,574 moves n from 1,048,576 back to 1,048,574.
        while ((static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
            --n;
        // Resizing to n drops that straddling character whole, so the text never ends in a partial
        // sequence.
        s.resize(n);
        return s;
    }();
    return text;
}

const std::string& binaryData()
{
    static const std::string data = [] {
        // 1 MiB of pseudo-random bytes for the CRC tests; the fixed seed makes them identical on
        // every run.
        std::string d(1u << 20, '\0');
        unsigned state = 777;
        for (char& c : d) {
            state = state * 1664525u + 1013904223u;
            // The top 8 bits of the state are used, as they vary more than the low bits of this
            // generator.
            c = static_cast<char>(state >> 24);
        }
        return d;
    }();
    return data;
}

void Utf8RoundTrip1M_VL(benchmark::State& state)
{
    const std::string& text = mixedText();
    for (auto _ : state) {
        std::u16string wide = VELLORA::UTF8ToUnicode(text);
        std::string back = VELLORA::UnicodeToUTF8(wide);
        benchmark::DoNotOptimize(back.data());
        // Compares byte counts only, inside the timed loop; the comparison is trivial next to a 1
        // MiB conversion.
        if (back.size() != text.size())
            state.SkipWithError("round trip changed the text");
    }
    // Throughput is counted in UTF-8 input bytes, not UTF-16 units, so all three VL rows use the
    // same scale.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(Utf8RoundTrip1M_VL)->Unit(benchmark::kMicrosecond);

void Utf8ToUtf16_1M_VL(benchmark::State& state)
{
    const std::string& text = mixedText();
    for (auto _ : state) {
        std::u16string wide = VELLORA::UTF8ToUnicode(text);
        benchmark::DoNotOptimize(wide.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(Utf8ToUtf16_1M_VL)->Unit(benchmark::kMicrosecond);

void Utf16ToUtf8_1M_VL(benchmark::State& state)
{
    // The UTF-8 to UTF-16 step runs once before timing; only the return trip is measured.
    const std::u16string wide = VELLORA::UTF8ToUnicode(mixedText());
    for (auto _ : state) {
        std::string back = VELLORA::UnicodeToUTF8(wide);
        benchmark::DoNotOptimize(back.data());
    }
    // Counted as the UTF-8 size, as in the other two rows, though the input here is UTF-16.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(mixedText().size()));
}
BENCHMARK(Utf16ToUtf8_1M_VL)->Unit(benchmark::kMicrosecond);

// Byte-at-a-time table CRC-16/X-25: the textbook form, for reference.
unsigned short tableCrc16(const char* data, std::size_t len)
{
    // The 256-entry table is built once; 0x8408 is the bit-reversed form of the CCITT polynomial
    // 0x1021, as the reflected X-25 CRC needs.
    static const auto table = [] {
        struct T {
            unsigned short v[256];
        } t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned crc = i;
            for (int k = 0; k < 8; ++k)
                crc = (crc & 1) ? (crc >> 1) ^ 0x8408u : crc >> 1;
            t.v[i] = static_cast<unsigned short>(crc);
        }
        return t;
    }();
    // X-25 starts from 0xFFFF and inverts the result at the end; the xor below does the inversion.
    unsigned crc = 0xFFFF;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < len; ++i)
        crc = (crc >> 8) ^ table.v[(crc ^ p[i]) & 0xFF];
    return static_cast<unsigned short>(crc ^ 0xFFFF);
}

void Crc16_1M_VL(benchmark::State& state)
{
    const std::string& data = binaryData();
    for (auto _ : state)
        benchmark::DoNotOptimize(VELLORA::Checksum(data.data(), static_cast<unsigned>(data.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(Crc16_1M_VL)->Unit(benchmark::kMicrosecond);

void Crc16_1M_Table(benchmark::State& state)
{
    const std::string& data = binaryData();
    // The reference must equal VELLORA::Checksum over the whole buffer before it is timed; on a
    // mismatch the row is an error and nothing is measured.
    if (tableCrc16(data.data(), data.size()) != VELLORA::Checksum(data.data(), static_cast<unsigned>(data.size()))) {
        state.SkipWithError("reference CRC differs");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(tableCrc16(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(Crc16_1M_Table)->Unit(benchmark::kMicrosecond);

#if defined(VLB_HAVE_QT)

void Utf8RoundTrip1M_Qt(benchmark::State& state)
{
    // The text is copied into a QByteArray once, so the copy is not timed.
    const QByteArray text = QByteArray::fromStdString(mixedText());
    for (auto _ : state) {
        QString wide = QString::fromUtf8(text);
        QByteArray back = wide.toUtf8();
        benchmark::DoNotOptimize(back.constData());
        // The same byte-count check as the VL round trip, so both rows do the same work per
        // iteration.
        if (back.size() != text.size())
            state.SkipWithError("round trip changed the text");
    }
    // Counted in UTF-8 input bytes, like the VL rows.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.size());
}
BENCHMARK(Utf8RoundTrip1M_Qt)->Unit(benchmark::kMicrosecond);

void Utf8ToUtf16_1M_Qt(benchmark::State& state)
{
    const QByteArray text = QByteArray::fromStdString(mixedText());
    for (auto _ : state) {
        QString wide = QString::fromUtf8(text);
        benchmark::DoNotOptimize(wide.constData());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.size());
}
BENCHMARK(Utf8ToUtf16_1M_Qt)->Unit(benchmark::kMicrosecond);

void Utf16ToUtf8_1M_Qt(benchmark::State& state)
{
    // The UTF-16 side is built once, outside the timing.
    const QString wide = QString::fromUtf8(QByteArray::fromStdString(mixedText()));
    for (auto _ : state) {
        QByteArray back = wide.toUtf8();
        benchmark::DoNotOptimize(back.constData());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(mixedText().size()));
}
BENCHMARK(Utf16ToUtf8_1M_Qt)->Unit(benchmark::kMicrosecond);

void Crc16_1M_Qt(benchmark::State& state)
{
    const std::string& data = binaryData();
    // qChecksum in Qt 5 takes a uint length.
    const auto len = static_cast<uint>(data.size());
    // Both checks must pass: the check value on "123456789" and agreement with VELLORA::Checksum
    // on the test data; otherwise the row is skipped rather than timing a different CRC.
    if (qChecksum("123456789", 9) != 0x906E || qChecksum(data.data(), len) != VELLORA::Checksum(data.data(), len)) {
        state.SkipWithError("qChecksum is not CRC-16/X-25 here");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(qChecksum(data.data(), len));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(Crc16_1M_Qt)->Unit(benchmark::kMicrosecond);

#endif

} // namespace

BENCHMARK_MAIN();
