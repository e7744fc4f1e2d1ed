// Hashes and Base64 against OpenSSL's libcrypto.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <vlcommon/crypto/CSHA1.h>
#include <vlcommon/crypto/CSHA256.h>
#include <vlcommon/crypto/VLBase64.h>
#include <vlcommon/crypto/VLHMAC_SHA1.h>
#include <vlcommon/crypto/VLMD5.h>

#if defined(VLB_HAVE_OPENSSL)
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#endif

namespace {

const std::vector<unsigned char>& input(std::size_t n)
{
    static std::vector<unsigned char> data = [] {
        std::vector<unsigned char> d(1 << 20);
        for (std::size_t i = 0; i < d.size(); ++i)
            d[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
        return d;
    }();
    (void)n;
    return data;
}

constexpr std::size_t k16K = 16 * 1024;
constexpr std::size_t k1M = 1024 * 1024;
const unsigned char kKey[] = "bench key of moderate length";

template <class F> void runBytes(benchmark::State& state, std::size_t n, F f)
{
    const unsigned char* p = input(n).data();
    for (auto _ : state)
        f(p, n);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

void md5VL(benchmark::State& state, std::size_t n)
{
    runBytes(state, n, [](const unsigned char* p, std::size_t len) {
        VLMD5 md5(p, static_cast<unsigned int>(len));
        unsigned char d[16];
        md5.get_digest(d);
        benchmark::DoNotOptimize(d);
    });
}

void sha1VL(benchmark::State& state, std::size_t n)
{
    runBytes(state, n, [](const unsigned char* p, std::size_t len) {
        VELLORA::CSHA1 sha;
        sha.Update(p, static_cast<unsigned int>(len));
        sha.Final();
        unsigned char d[20];
        sha.GetHash(d);
        benchmark::DoNotOptimize(d);
    });
}

void sha256VL(benchmark::State& state, std::size_t n)
{
    runBytes(state, n, [](const unsigned char* p, std::size_t len) {
        VELLORA::CSHA256 sha;
        sha.Update(p, static_cast<unsigned int>(len));
        unsigned char d[32];
        sha.Final(d);
        benchmark::DoNotOptimize(d);
    });
}

void hmacVL(benchmark::State& state, std::size_t n)
{
    VELLORA::VLHMAC_SHA1 h;
    runBytes(state, n, [&h](const unsigned char* p, std::size_t len) {
        unsigned char d[20];
        h.HMAC_SHA1(p, static_cast<int>(len), kKey, sizeof kKey - 1, d);
        benchmark::DoNotOptimize(d);
    });
}

void Md5_16K_VL(benchmark::State& s)
{
    md5VL(s, k16K);
}
void Md5_1M_VL(benchmark::State& s)
{
    md5VL(s, k1M);
}
void Sha1_16K_VL(benchmark::State& s)
{
    sha1VL(s, k16K);
}
void Sha1_1M_VL(benchmark::State& s)
{
    sha1VL(s, k1M);
}
void Sha256_16K_VL(benchmark::State& s)
{
    sha256VL(s, k16K);
}
void Sha256_1M_VL(benchmark::State& s)
{
    sha256VL(s, k1M);
}
void HmacSha1_16K_VL(benchmark::State& s)
{
    hmacVL(s, k16K);
}
void HmacSha1_1M_VL(benchmark::State& s)
{
    hmacVL(s, k1M);
}
BENCHMARK(Md5_16K_VL);
BENCHMARK(Md5_1M_VL);
BENCHMARK(Sha1_16K_VL);
BENCHMARK(Sha1_1M_VL);
BENCHMARK(Sha256_16K_VL);
BENCHMARK(Sha256_1M_VL);
BENCHMARK(HmacSha1_16K_VL);
BENCHMARK(HmacSha1_1M_VL);

void Base64Encode1M_VL(benchmark::State& state)
{
    const auto& in = input(k1M);
    std::string out;
    for (auto _ : state) {
        VLBase64::encode(in.data(), static_cast<int>(k1M), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(k1M));
}
BENCHMARK(Base64Encode1M_VL);

void Base64Decode1M_VL(benchmark::State& state)
{
    const auto& in = input(k1M);
    std::string text;
    VLBase64::encode(in.data(), static_cast<int>(k1M), text);
    std::string out;
    for (auto _ : state) {
        VLBase64::decode(text, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(k1M));
}
BENCHMARK(Base64Decode1M_VL);

#if defined(VLB_HAVE_OPENSSL)

// The peer gets its algorithm fetched once and a reused context, its fastest
// ordinary use.
void digestOpenSSL(benchmark::State& state, const char* name, std::size_t n)
{
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    runBytes(state, n, [&](const unsigned char* p, std::size_t len) {
        unsigned char d[EVP_MAX_MD_SIZE];
        unsigned int dl = 0;
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, p, len);
        EVP_DigestFinal_ex(ctx, d, &dl);
        benchmark::DoNotOptimize(d);
    });
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
}

void hmacOpenSSL(benchmark::State& state, std::size_t n)
{
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    char digestName[] = "SHA1";
    OSSL_PARAM params[]
        = { OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0), OSSL_PARAM_construct_end() };
    runBytes(state, n, [&](const unsigned char* p, std::size_t len) {
        unsigned char d[EVP_MAX_MD_SIZE];
        std::size_t dl = 0;
        EVP_MAC_init(ctx, kKey, sizeof kKey - 1, params);
        EVP_MAC_update(ctx, p, len);
        EVP_MAC_final(ctx, d, &dl, sizeof d);
        benchmark::DoNotOptimize(d);
    });
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
}

void Md5_16K_OpenSSL(benchmark::State& s)
{
    digestOpenSSL(s, "MD5", k16K);
}
void Md5_1M_OpenSSL(benchmark::State& s)
{
    digestOpenSSL(s, "MD5", k1M);
}
void Sha1_16K_OpenSSL(benchmark::State& s)
{
    digestOpenSSL(s, "SHA1", k16K);
}
void Sha1_1M_OpenSSL(benchmark::State& s)
{
    digestOpenSSL(s, "SHA1", k1M);
}
void Sha256_16K_OpenSSL(benchmark::State& s)
{
    digestOpenSSL(s, "SHA256", k16K);
}
void Sha256_1M_OpenSSL(benchmark::State& s)
{
    digestOpenSSL(s, "SHA256", k1M);
}
void HmacSha1_16K_OpenSSL(benchmark::State& s)
{
    hmacOpenSSL(s, k16K);
}
void HmacSha1_1M_OpenSSL(benchmark::State& s)
{
    hmacOpenSSL(s, k1M);
}
BENCHMARK(Md5_16K_OpenSSL);
BENCHMARK(Md5_1M_OpenSSL);
BENCHMARK(Sha1_16K_OpenSSL);
BENCHMARK(Sha1_1M_OpenSSL);
BENCHMARK(Sha256_16K_OpenSSL);
BENCHMARK(Sha256_1M_OpenSSL);
BENCHMARK(HmacSha1_16K_OpenSSL);
BENCHMARK(HmacSha1_1M_OpenSSL);

// Same output sizes as ours: the caller sizes the buffer, EVP adds a zero.
void Base64Encode1M_OpenSSL(benchmark::State& state)
{
    const auto& in = input(k1M);
    std::string out;
    for (auto _ : state) {
        out.resize((k1M + 2) / 3 * 4 + 1);
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), in.data(), static_cast<int>(k1M));
        out.resize(static_cast<std::size_t>(n));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(k1M));
}
BENCHMARK(Base64Encode1M_OpenSSL);

void Base64Decode1M_OpenSSL(benchmark::State& state)
{
    const auto& in = input(k1M);
    std::string text;
    VLBase64::encode(in.data(), static_cast<int>(k1M), text);
    std::string out;
    for (auto _ : state) {
        out.resize(text.size() / 4 * 3);
        const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        out.resize(static_cast<std::size_t>(n));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(k1M));
}
BENCHMARK(Base64Decode1M_OpenSSL);

#endif

} // namespace

BENCHMARK_MAIN();
