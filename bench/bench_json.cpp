// JSON to variants and back against a bare RapidJSON document and Qt 5's
// QJsonDocument, over a 1 MiB response body.
#include <benchmark/benchmark.h>

#include <vlcommon/core/VLJson.h>

#include <string>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wclass-memaccess"
#endif
#endif
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#if defined(VLB_HAVE_QT)
#include <QByteArray>
#include <QJsonDocument>
#include <QVariant>
#endif

using namespace VELLORA;

namespace {

// A list-of-rooms response of about 1 MiB: nested objects, arrays, short and
// long strings, small and 64-bit integers, doubles, booleans and nulls.
const std::string& doc1M()
{
    static const std::string doc = [] {
        std::string s = R"({"code":0,"msg":"ok","data":{"total":0,"rooms":[)";
        unsigned x = 12345;
        for (int i = 0; s.size() < 1024 * 1024 - 400; ++i) {
            x = x * 1103515245u + 12345u;
            if (i)
                s += ',';
            const std::string n = std::to_string(i);
            s += R"({"id":)" + std::to_string(100000 + i) + R"(,"name":"Room )" + n + R"( - weekly sync",)";
            s += R"("owner":"user_)" + std::to_string(x % 100000) + R"(@example.com","members":[)";
            s += std::to_string(x % 1000) + "," + std::to_string(x % 777) + "," + std::to_string(x % 555) + "],";
            s += R"("active":)" + std::string(x & 1 ? "true" : "false") + R"(,"score":)" + std::to_string(x % 100) +
                 "." + std::to_string(x % 97) + ",";
            s += R"("created":)" + std::to_string(1700000000000ull + x) + R"(,"tags":["audio","video"],)";
            s += R"("settings":{"mute":false,"layout":"grid","max":25},"note":null})";
        }
        s += "]}}";
        return s;
    }();
    return doc;
}

void JsonToVariant1M_VL(benchmark::State& state)
{
    const std::string& doc = doc1M();
    for (auto _ : state) {
        VLVariant v = JsonToVariant(doc);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(JsonToVariant1M_VL)->Unit(benchmark::kMillisecond);

void JsonToVariant1M_RapidJSON(benchmark::State& state)
{
    const std::string& doc = doc1M();
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse(doc.c_str());
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(JsonToVariant1M_RapidJSON)->Unit(benchmark::kMillisecond);

void VariantToJson1M_VL(benchmark::State& state)
{
    const VLVariant v = JsonToVariant(doc1M());
    std::size_t size = 0;
    for (auto _ : state) {
        std::string s = VariantToJson(v);
        size = s.size();
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(VariantToJson1M_VL)->Unit(benchmark::kMillisecond);

void VariantToJson1M_RapidJSON(benchmark::State& state)
{
    rapidjson::Document d;
    d.Parse(doc1M().c_str());
    std::size_t size = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buf;
        rapidjson::Writer<rapidjson::StringBuffer> w(buf);
        d.Accept(w);
        std::string s(buf.GetString(), buf.GetSize());
        size = s.size();
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(VariantToJson1M_RapidJSON)->Unit(benchmark::kMillisecond);

#if defined(VLB_HAVE_QT)
void JsonToVariant1M_Qt(benchmark::State& state)
{
    const std::string& doc = doc1M();
    const QByteArray bytes = QByteArray::fromRawData(doc.data(), static_cast<int>(doc.size()));
    for (auto _ : state) {
        QVariant v = QJsonDocument::fromJson(bytes).toVariant();
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(JsonToVariant1M_Qt)->Unit(benchmark::kMillisecond);

void VariantToJson1M_Qt(benchmark::State& state)
{
    const std::string& doc = doc1M();
    const QVariant v =
        QJsonDocument::fromJson(QByteArray::fromRawData(doc.data(), static_cast<int>(doc.size()))).toVariant();
    std::size_t size = 0;
    for (auto _ : state) {
        QByteArray s = QJsonDocument::fromVariant(v).toJson(QJsonDocument::Compact);
        size = static_cast<std::size_t>(s.size());
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(VariantToJson1M_Qt)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
