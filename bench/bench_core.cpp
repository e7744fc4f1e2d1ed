// Byte arrays and variants against Qt 5's QByteArray and QVariant, the same
// operation side by side.
#include <benchmark/benchmark.h>

#include <vlcommon/core/VLByteArray.h>
#include <vlcommon/core/VLVariant.h>

#include <string>

#if defined(VLB_HAVE_QT)
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#endif

using namespace VELLORA;

namespace {

std::string text1K()
{
    std::string s;
    while (s.size() < 1024)
        s += "The quick brown fox jumps over the lazy dog. ";
    s.resize(1024);
    return s;
}

// 64 KiB of comma-separated fields of 1 to 15 bytes.
std::string csv64K()
{
    std::string s;
    unsigned x = 12345;
    while (s.size() < 64 * 1024) {
        x = x * 1103515245u + 12345u;
        const int len = 1 + static_cast<int>((x >> 16) % 15);
        for (int i = 0; i < len; ++i)
            s.push_back(static_cast<char>('a' + (i + static_cast<int>(x >> 8)) % 26));
        s.push_back(',');
    }
    s.resize(64 * 1024);
    return s;
}

// A URL-like text of 1 KiB where about one byte in five needs escaping.
std::string urlText1K()
{
    std::string s;
    while (s.size() < 1024)
        s += "/api/v1/rooms/Room 42?name=Caf\xc3\xa9 & co&when=2026-12-12 13:00&x=a+b;";
    s.resize(1024);
    return s;
}

const char kPiece[] = "0123456789abcdef"; // 16 bytes per append
constexpr int kPieces = 256;              // 4 KiB in all

const std::string kShortText = "meeting-room-42"; // fits the small-string buffer
const std::string kNumberText = "1234567";

VLVariantMap makeMap()
{
    VLVariantMap m;
    m["cmd"] = VLVariant("join");
    m["room"] = VLVariant(42);
    m["ts"] = VLVariant(std::int64_t(1765545600000));
    m["ratio"] = VLVariant(0.75);
    m["user"] = VLVariant("alice");
    m["video"] = VLVariant(true);
    m["audio"] = VLVariant(false);
    m["token"] = VLVariant("0123456789abcdef0123456789abcdef");
    return m;
}

#if defined(VLB_HAVE_QT)
QVariantMap makeQMap()
{
    QVariantMap m;
    m["cmd"] = QVariant(QStringLiteral("join"));
    m["room"] = QVariant(42);
    m["ts"] = QVariant(qint64(1765545600000));
    m["ratio"] = QVariant(0.75);
    m["user"] = QVariant(QStringLiteral("alice"));
    m["video"] = QVariant(true);
    m["audio"] = QVariant(false);
    m["token"] = QVariant(QStringLiteral("0123456789abcdef0123456789abcdef"));
    return m;
}
#endif

} // namespace

// ---------------------------------------------------------------- byte array

static void ByteArrayCopy1K_VL(benchmark::State& state)
{
    const VLByteArray src(text1K());
    for (auto _ : state) {
        VLByteArray copy(src);
        benchmark::DoNotOptimize(copy.constData());
    }
}
BENCHMARK(ByteArrayCopy1K_VL);

static void ByteArrayAppendReserved_VL(benchmark::State& state)
{
    for (auto _ : state) {
        VLByteArray a;
        a.reserve(kPieces * 16);
        for (int i = 0; i < kPieces; ++i)
            a.append(kPiece, 16);
        benchmark::DoNotOptimize(a.constData());
    }
    state.SetBytesProcessed(state.iterations() * kPieces * 16);
}
BENCHMARK(ByteArrayAppendReserved_VL);

// Unreserved appends grow to exactly the new size, so every append copies:
// kept for the record; the reserved form above is the one to use.
static void ByteArrayAppendUnreserved_VL(benchmark::State& state)
{
    for (auto _ : state) {
        VLByteArray a;
        for (int i = 0; i < kPieces; ++i)
            a.append(kPiece, 16);
        benchmark::DoNotOptimize(a.constData());
    }
    state.SetBytesProcessed(state.iterations() * kPieces * 16);
}
BENCHMARK(ByteArrayAppendUnreserved_VL);

static void ByteArrayMidWhole_VL(benchmark::State& state)
{
    const VLByteArray src(text1K());
    for (auto _ : state) {
        VLByteArray m = src.mid(0);
        benchmark::DoNotOptimize(m.constData());
    }
}
BENCHMARK(ByteArrayMidWhole_VL);

static void ByteArrayLeftWhole_VL(benchmark::State& state)
{
    const VLByteArray src(text1K());
    for (auto _ : state) {
        VLByteArray m = src.left(src.size());
        benchmark::DoNotOptimize(m.constData());
    }
}
BENCHMARK(ByteArrayLeftWhole_VL);

static void ByteArrayMidPart_VL(benchmark::State& state)
{
    const VLByteArray src(text1K());
    for (auto _ : state) {
        VLByteArray m = src.mid(100, 64);
        benchmark::DoNotOptimize(m.constData());
    }
}
BENCHMARK(ByteArrayMidPart_VL);

static void ByteArraySplit64K_VL(benchmark::State& state)
{
    const VLByteArray src(csv64K());
    for (auto _ : state) {
        VLByteArrayList l = src.split(',');
        benchmark::DoNotOptimize(l.size());
    }
    state.SetBytesProcessed(state.iterations() * src.size());
}
BENCHMARK(ByteArraySplit64K_VL);

static void ByteArrayPercentEncode1K_VL(benchmark::State& state)
{
    const VLByteArray src(urlText1K());
    for (auto _ : state) {
        VLByteArray e = src.toPercentEncoding();
        benchmark::DoNotOptimize(e.constData());
    }
    state.SetBytesProcessed(state.iterations() * src.size());
}
BENCHMARK(ByteArrayPercentEncode1K_VL);

#if defined(VLB_HAVE_QT)
static void ByteArrayCopy1K_Qt(benchmark::State& state)
{
    const std::string t = text1K();
    const QByteArray src(t.data(), static_cast<int>(t.size()));
    for (auto _ : state) {
        QByteArray copy(src);
        benchmark::DoNotOptimize(copy.constData());
    }
}
BENCHMARK(ByteArrayCopy1K_Qt);

static void ByteArrayAppendReserved_Qt(benchmark::State& state)
{
    for (auto _ : state) {
        QByteArray a;
        a.reserve(kPieces * 16);
        for (int i = 0; i < kPieces; ++i)
            a.append(kPiece, 16);
        benchmark::DoNotOptimize(a.constData());
    }
    state.SetBytesProcessed(state.iterations() * kPieces * 16);
}
BENCHMARK(ByteArrayAppendReserved_Qt);

static void ByteArrayAppendUnreserved_Qt(benchmark::State& state)
{
    for (auto _ : state) {
        QByteArray a;
        for (int i = 0; i < kPieces; ++i)
            a.append(kPiece, 16);
        benchmark::DoNotOptimize(a.constData());
    }
    state.SetBytesProcessed(state.iterations() * kPieces * 16);
}
BENCHMARK(ByteArrayAppendUnreserved_Qt);

static void ByteArrayMidWhole_Qt(benchmark::State& state)
{
    const std::string t = text1K();
    const QByteArray src(t.data(), static_cast<int>(t.size()));
    for (auto _ : state) {
        QByteArray m = src.mid(0);
        benchmark::DoNotOptimize(m.constData());
    }
}
BENCHMARK(ByteArrayMidWhole_Qt);

static void ByteArrayLeftWhole_Qt(benchmark::State& state)
{
    const std::string t = text1K();
    const QByteArray src(t.data(), static_cast<int>(t.size()));
    for (auto _ : state) {
        QByteArray m = src.left(src.size());
        benchmark::DoNotOptimize(m.constData());
    }
}
BENCHMARK(ByteArrayLeftWhole_Qt);

static void ByteArrayMidPart_Qt(benchmark::State& state)
{
    const std::string t = text1K();
    const QByteArray src(t.data(), static_cast<int>(t.size()));
    for (auto _ : state) {
        QByteArray m = src.mid(100, 64);
        benchmark::DoNotOptimize(m.constData());
    }
}
BENCHMARK(ByteArrayMidPart_Qt);

static void ByteArraySplit64K_Qt(benchmark::State& state)
{
    const std::string t = csv64K();
    const QByteArray src(t.data(), static_cast<int>(t.size()));
    for (auto _ : state) {
        QList<QByteArray> l = src.split(',');
        benchmark::DoNotOptimize(l.size());
    }
    state.SetBytesProcessed(state.iterations() * src.size());
}
BENCHMARK(ByteArraySplit64K_Qt);

static void ByteArrayPercentEncode1K_Qt(benchmark::State& state)
{
    const std::string t = urlText1K();
    const QByteArray src(t.data(), static_cast<int>(t.size()));
    for (auto _ : state) {
        // '/' left as it is, as ours does.
        QByteArray e = src.toPercentEncoding("/");
        benchmark::DoNotOptimize(e.constData());
    }
    state.SetBytesProcessed(state.iterations() * src.size());
}
BENCHMARK(ByteArrayPercentEncode1K_Qt);
#endif

// ---------------------------------------------------------------- variant

static void VariantIntConstruct_VL(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state) {
        VLVariant v(++i);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(VariantIntConstruct_VL);

static void VariantIntCopy_VL(benchmark::State& state)
{
    const VLVariant src(42);
    for (auto _ : state) {
        VLVariant v(src);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(VariantIntCopy_VL);

static void VariantIntToString_VL(benchmark::State& state)
{
    const VLVariant src(1234567);
    for (auto _ : state) {
        std::string s = src.toString();
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(VariantIntToString_VL);

static void VariantDoubleConstruct_VL(benchmark::State& state)
{
    double d = 0.5;
    for (auto _ : state) {
        d += 1.0;
        VLVariant v(d);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(VariantDoubleConstruct_VL);

static void VariantDoubleCopy_VL(benchmark::State& state)
{
    const VLVariant src(0.75);
    for (auto _ : state) {
        VLVariant v(src);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(VariantDoubleCopy_VL);

static void VariantDoubleToInt_VL(benchmark::State& state)
{
    const VLVariant src(12345.75);
    for (auto _ : state)
        benchmark::DoNotOptimize(src.toInt());
}
BENCHMARK(VariantDoubleToInt_VL);

static void VariantStringConstruct_VL(benchmark::State& state)
{
    const std::string s = kShortText;
    for (auto _ : state) {
        VLVariant v(s);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(VariantStringConstruct_VL);

static void VariantStringCopy_VL(benchmark::State& state)
{
    const VLVariant src(kShortText);
    for (auto _ : state) {
        VLVariant v(src);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(VariantStringCopy_VL);

static void VariantStringToInt_VL(benchmark::State& state)
{
    const VLVariant src(kNumberText);
    for (auto _ : state)
        benchmark::DoNotOptimize(src.toInt());
}
BENCHMARK(VariantStringToInt_VL);

static void VariantMapConstruct_VL(benchmark::State& state)
{
    const VLVariantMap m = makeMap();
    for (auto _ : state) {
        VLVariant v(m);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(VariantMapConstruct_VL);

static void VariantMapCopy_VL(benchmark::State& state)
{
    const VLVariant src(makeMap());
    for (auto _ : state) {
        VLVariant v(src);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(VariantMapCopy_VL);

static void VariantMapToMap_VL(benchmark::State& state)
{
    const VLVariant src(makeMap());
    for (auto _ : state) {
        VLVariantMap m = src.toMap();
        benchmark::DoNotOptimize(m.size());
    }
}
BENCHMARK(VariantMapToMap_VL);

// Reading one entry of a map held in a variant: ours reads the shared
// payload in place, Qt's toMap() shares its map.
static void VariantMapReadEntry_VL(benchmark::State& state)
{
    const VLVariant src(makeMap());
    for (auto _ : state) {
        const VLVariantMap* m = src.customData<VLVariantMap>(VAR_MAP);
        benchmark::DoNotOptimize(m->value("room").toInt());
    }
}
BENCHMARK(VariantMapReadEntry_VL);

#if defined(VLB_HAVE_QT)
static void VariantIntConstruct_Qt(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state) {
        QVariant v(++i);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(VariantIntConstruct_Qt);

static void VariantIntCopy_Qt(benchmark::State& state)
{
    const QVariant src(42);
    for (auto _ : state) {
        QVariant v(src);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(VariantIntCopy_Qt);

static void VariantIntToString_Qt(benchmark::State& state)
{
    const QVariant src(1234567);
    for (auto _ : state) {
        QString s = src.toString();
        benchmark::DoNotOptimize(s.constData());
    }
}
BENCHMARK(VariantIntToString_Qt);

static void VariantDoubleConstruct_Qt(benchmark::State& state)
{
    double d = 0.5;
    for (auto _ : state) {
        d += 1.0;
        QVariant v(d);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(VariantDoubleConstruct_Qt);

static void VariantDoubleCopy_Qt(benchmark::State& state)
{
    const QVariant src(0.75);
    for (auto _ : state) {
        QVariant v(src);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(VariantDoubleCopy_Qt);

static void VariantDoubleToInt_Qt(benchmark::State& state)
{
    const QVariant src(12345.75);
    for (auto _ : state)
        benchmark::DoNotOptimize(src.toInt());
}
BENCHMARK(VariantDoubleToInt_Qt);

static void VariantStringConstruct_Qt(benchmark::State& state)
{
    const QString s = QString::fromStdString(kShortText);
    for (auto _ : state) {
        QVariant v(s);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(VariantStringConstruct_Qt);

static void VariantStringCopy_Qt(benchmark::State& state)
{
    const QVariant src(QString::fromStdString(kShortText));
    for (auto _ : state) {
        QVariant v(src);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(VariantStringCopy_Qt);

static void VariantStringToInt_Qt(benchmark::State& state)
{
    const QVariant src(QString::fromStdString(kNumberText));
    for (auto _ : state)
        benchmark::DoNotOptimize(src.toInt());
}
BENCHMARK(VariantStringToInt_Qt);

static void VariantMapConstruct_Qt(benchmark::State& state)
{
    const QVariantMap m = makeQMap();
    for (auto _ : state) {
        QVariant v(m);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(VariantMapConstruct_Qt);

static void VariantMapCopy_Qt(benchmark::State& state)
{
    const QVariant src(makeQMap());
    for (auto _ : state) {
        QVariant v(src);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(VariantMapCopy_Qt);

static void VariantMapToMap_Qt(benchmark::State& state)
{
    const QVariant src(makeQMap());
    for (auto _ : state) {
        QVariantMap m = src.toMap();
        benchmark::DoNotOptimize(m.size());
    }
}
BENCHMARK(VariantMapToMap_Qt);

static void VariantMapReadEntry_Qt(benchmark::State& state)
{
    const QVariant src(makeQMap());
    const QString key = QStringLiteral("room");
    for (auto _ : state)
        benchmark::DoNotOptimize(src.toMap().value(key).toInt());
}
BENCHMARK(VariantMapReadEntry_Qt);
#endif

BENCHMARK_MAIN();
