// The remote-control login's key derivation (PBKDF2-HMAC-SHA256, 10,000
// iterations, 16-byte salt): Tarnwick's with the portable block function and
// with the processor's SHA extensions, beside libcrypto's where it is
// present. The login runs on the socket-loop thread, so one derivation must
// stay within a few milliseconds. SHA-256 throughput over 1 MiB as well.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "client/settings/PasswordHash.h"
#include "client/settings/Sha256.h"

#ifdef TARNWICK_HAVE_LIBCRYPTO
#include <openssl/evp.h>
#include <openssl/sha.h>
#endif

namespace {

// Fixed input shared by Tarnwick's and libcrypto's derivations, so their times compare like with
// like.
const uint8_t salt[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The call returns the mode in effect, so a result other than the one asked for means this run
// would time the wrong block function; it is skipped instead.
void derive(benchmark::State& state, bool accelerated) {
    if (Sha256::setAccelerated(accelerated) != accelerated) {
        state.SkipWithError("no SHA extensions on this processor");
        return;
    }
    uint8_t out[32];
    for (auto _ : state) {
        // 13 is the password's length without its terminator. The 32-byte output is exactly one
        // HMAC-SHA256 result, so PBKDF2 runs its iterations once; a 33rd byte would double the
        // work.
        PasswordHash::pbkdf2("correct horse", 13, salt, sizeof salt, PasswordHash::iterations, out,
                             sizeof out);
        benchmark::DoNotOptimize(out);
    }
    // The mode outlives this function, so it is switched back for whatever runs next in the
    // process.
    Sha256::setAccelerated(true);
}

void BM_Pbkdf2Portable(benchmark::State& state) {
    derive(state, false);
}
void BM_Pbkdf2Accelerated(benchmark::State& state) {
    derive(state, true);
}
BENCHMARK(BM_Pbkdf2Portable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pbkdf2Accelerated)->Unit(benchmark::kMillisecond);

void digest(benchmark::State& state, bool accelerated) {
    if (Sha256::setAccelerated(accelerated) != accelerated) {
        state.SkipWithError("no SHA extensions on this processor");
        return;
    }
    // Filled before the loop, so its cost is not timed. 1 << 20 bytes make 16,384 blocks of 64
    // bytes, against which the one padding block hardly counts.
    std::vector<uint8_t> data(1 << 20, 'a');
    uint8_t out[32];
    for (auto _ : state) {
        Sha256::digest(data.data(), data.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    Sha256::setAccelerated(true);
}

void BM_Sha256Portable(benchmark::State& state) {
    digest(state, false);
}
void BM_Sha256Accelerated(benchmark::State& state) {
    digest(state, true);
}
BENCHMARK(BM_Sha256Portable);
BENCHMARK(BM_Sha256Accelerated);

#ifdef TARNWICK_HAVE_LIBCRYPTO
// Sha256::setAccelerated has no effect here: libcrypto picks its own code for the processor.
void BM_Pbkdf2Libcrypto(benchmark::State& state) {
    uint8_t out[32];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC("correct horse", 13, salt, sizeof salt, PasswordHash::iterations,
                          EVP_sha256(), sizeof out, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Pbkdf2Libcrypto)->Unit(benchmark::kMillisecond);

void BM_Sha256Libcrypto(benchmark::State& state) {
    std::vector<uint8_t> data(1 << 20, 'a');
    uint8_t out[32];
    for (auto _ : state) {
        SHA256(data.data(), data.size(), out);
        benchmark::DoNotOptimize(out);
    }
    // Counts bytes as digest does, so the throughputs compare directly: 1,000 iterations give
    // 1,048,576,000 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Sha256Libcrypto);
#endif

}  // namespace

BENCHMARK_MAIN();
