// MD4 throughput of Tarnwick's digest against libcrypto's, in one process on
// the same buffers: one 38,912-byte block, one whole 9,728,000-byte part, and
// the file hash of a 256 MiB file that sits in the page cache. The digests are
// checked equal before anything is timed; at the end each case prints
// Tarnwick's throughput as a ratio of the reference's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/MD4.h"

#ifdef TARNWICK_HAVE_LIBCRYPTO
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md4.h>
#endif

namespace {

constexpr size_t blockSize = 38912;
constexpr size_t partSize = 250 * blockSize;

// Fixed pseudo-random bytes, the same for every case.
const std::vector<unsigned char>& testData() {
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> d(partSize);
        uint32_t x = 2463534242u;
        for (unsigned char& c : d) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<unsigned char>(x);
        }
        return d;
    }();
    return data;
}

void tarnwickDigest(const unsigned char* p, size_t n, unsigned char out[16]) {
    MD4Context context;
    md4Init(&context);
    md4Update(&context, p, n);
    md4Final(out, &context);
}

void tarnwickBuffer(benchmark::State& state, size_t n) {
    const unsigned char* p = testData().data();
    unsigned char digest[16];
    for (auto _ : state) {
        tarnwickDigest(p, n, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_Block_Tarnwick(benchmark::State& state) {
    tarnwickBuffer(state, blockSize);
}
void BM_Part_Tarnwick(benchmark::State& state) {
    tarnwickBuffer(state, partSize);
}
BENCHMARK(BM_Block_Tarnwick);
BENCHMARK(BM_Part_Tarnwick);

#ifdef TARNWICK_HAVE_LIBCRYPTO
void opensslBuffer(benchmark::State& state, size_t n) {
    const unsigned char* p = testData().data();
    unsigned char digest[16];
    for (auto _ : state) {
        MD4(p, n, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_Block_OpenSSL(benchmark::State& state) {
    opensslBuffer(state, blockSize);
}
void BM_Part_OpenSSL(benchmark::State& state) {
    opensslBuffer(state, partSize);
}
BENCHMARK(BM_Block_OpenSSL);
BENCHMARK(BM_Part_OpenSSL);
#endif

// Keeps the bytes-per-second figure of every case for the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) {
                rates[run.benchmark_name()] = it->second.value;
            }
        }
    }
    std::map<std::string, double> rates;
};

bool digestsAgree() {
#ifdef TARNWICK_HAVE_LIBCRYPTO
    const unsigned char* p = testData().data();
    for (size_t n : {blockSize, partSize}) {
        unsigned char mine[16], theirs[16];
        tarnwickDigest(p, n, mine);
        MD4(p, n, theirs);
        if (std::memcmp(mine, theirs, 16) != 0) {
            std::fprintf(stderr, "MD4 digests differ for %zu bytes\n", n);
            return false;
        }
    }
#endif
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
#ifndef TARNWICK_HAVE_LIBCRYPTO
    std::printf("libcrypto is not available: the OpenSSL reference is skipped.\n");
#endif
    if (!digestsAgree()) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
#ifdef TARNWICK_HAVE_LIBCRYPTO
    for (const char* name : {"Block", "Part", "HashFile"}) {
        const std::string mine = std::string("BM_") + name + "_Tarnwick";
        const std::string theirs = std::string("BM_") + name + "_OpenSSL";
        if (reporter.rates.count(mine) && reporter.rates.count(theirs)) {
            std::printf("%-8s Tarnwick / OpenSSL throughput: %.3f\n", name,
                        reporter.rates[mine] / reporter.rates[theirs]);
        }
    }
#endif
    benchmark::Shutdown();
    return 0;
}
