// MD4 throughput of Tarnwick's digest against libcrypto's, in one process on
// the same buffers: one 38,912-byte block, one whole 9,728,000-byte part, and
// the file hash of a 256 MiB file that sits in the page cache. The digests are
// checked equal before anything is timed; at the end each case prints
// Tarnwick's throughput as a ratio of the reference's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/MD4.h"
#include "framework/MD4Hash.h"
#include "framework/containers/LL.h"

#ifdef TARNWICK_HAVE_LIBCRYPTO
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md4.h>
#endif

namespace {

constexpr size_t blockSize = 38912;
// Doubles as the length of the testData buffer, so a digest case may ask for this many bytes at
// most; the block case reads just the first 38,912 of them.
constexpr size_t partSize = 250 * blockSize;

// Fixed pseudo-random bytes, the same for every case.
const std::vector<unsigned char>& testData() {
    // A function-local static: the first call fills the vector and later calls return the same
    // one. The buffer cases fetch it ahead of their loops, which keeps the filling out of the
    // timed part.
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> d(partSize);
        // State of a 32-bit xorshift generator. The seed must not be zero: shifts and XORs of zero
        // give zero again, and the whole buffer would be zeros.
        uint32_t x = 2463534242u;
        for (unsigned char& c : d) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // Keeps the low 8 bits of the 32-bit state, so one generator step yields one byte.
            c = static_cast<unsigned char>(x);
        }
        return d;
    }();
    return data;
}

// One complete digest of n bytes at p. The context is local and initialised anew, so nothing
// carries over from one timed iteration to the next; md4Final must come last, as it writes the 16
// bytes to out.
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
        // Makes the digest count as used, so the compiler can't drop the hashing as dead work.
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

// The 256 MiB file of the file-hash cases: written once, then read once so
// that both sides hash it from the page cache.
constexpr size_t bigFileSize = size_t(256) << 20;

// Set once the file exists, so that main removes it.
std::string bigFileMade;

// Makes the big file on the first call and returns its path from then on. With libcrypto present,
// digestsAgree reaches this before a case is timed, so the writing and the first read stay out of
// the figures.
const std::string& bigFile() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. The process id in the name keeps two
        // benchmarks running side by side off each other's file.
        std::string p = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/tarnwick_md4_bench_" + std::to_string(getpid());
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            std::perror(p.c_str());
            std::exit(1);
        }
        const std::vector<unsigned char>& data = testData();
        // Repeats the part-sized test buffer until the size is reached: 268,435,456 bytes are 27
        // writes of 9,728,000 and a last one of 5,779,456.
        for (size_t left = bigFileSize; left > 0;) {
            const size_t n = std::min(left, data.size());
            // A short write ends the program just as an error does, so a file that gets past this
            // loop has exactly bigFileSize bytes.
            if (::write(fd, data.data(), n) != static_cast<ssize_t>(n)) {
                std::perror(p.c_str());
                std::exit(1);
            }
            left -= n;
        }
        ::close(fd);
        unsigned char sink[16];
        md4HashFile(sink, p.c_str());
        bigFileMade = p;
        return p;
    }();
    return path;
}

// Hashes the big file through MD4Hash::hashFile, which also fills a list of part hashes. The list
// holds plain pointers that this function must free, and that clean-up is inside the timed
// iteration. A failed hash ends the program, since its timing would mean nothing.
void tarnwickFileHash(unsigned char out[16]) {
    MD4Hash fileHash;
    LL parts;
    if (!fileHash.hashFile(bigFile().c_str(), MD4Hash::blocksPerPart, &parts)) {
        std::fprintf(stderr, "hashFile failed\n");
        std::exit(1);
    }
    // Takes from the front until removeAt gives null on the emptied list; the cast gives delete
    // the real type behind the void pointer.
    while (void* part = parts.removeAt(0)) {
        delete static_cast<MD4Hash*>(part);
    }
    std::memcpy(out, fileHash.bytes, 16);
}

void BM_HashFile_Tarnwick(benchmark::State& state) {
    unsigned char digest[16];
    for (auto _ : state) {
        tarnwickFileHash(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bigFileSize));
}
BENCHMARK(BM_HashFile_Tarnwick)->Unit(benchmark::kMillisecond);

#ifdef TARNWICK_HAVE_LIBCRYPTO
// The same part rule with libcrypto: whole 38,912-byte reads into one buffer,
// one digest per 250 blocks, then the digest of the part digests.
void opensslFileHash(unsigned char out[16]) {
    const int fd = ::open(bigFile().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::exit(1);
    }
    std::vector<unsigned char> block(blockSize);
    std::vector<unsigned char> joined;
    bool more = true;
    // One pass per part. Another pass follows only if all 250 blocks were full, so a file of
    // exactly 9,728,000 bytes would get a second digest, of no data. The 256 MiB file gives 27
    // full parts and a 28th of 148 blocks plus 20,480 bytes.
    while (more) {
        MD4_CTX context;
        MD4_Init(&context);
        more = false;
        for (int blocks = 0; blocks < 250; ++blocks) {
            size_t got = 0;
            // read may return less than asked for, so the block is topped up until it is full or
            // read yields nothing more. A block left short therefore marks the last part.
            while (got < blockSize) {
                const ssize_t n = ::read(fd, block.data() + got, blockSize - got);
                if (n <= 0) {
                    break;
                }
                got += static_cast<size_t>(n);
            }
            MD4_Update(&context, block.data(), got);
            if (got < blockSize) {
                break;
            }
            // Index 249 is the 250th block. Reaching it with a full block means the part is
            // complete and the file may go on.
            if (blocks == 249) {
                more = true;
            }
        }
        unsigned char part[16];
        MD4_Final(part, &context);
        joined.insert(joined.end(), part, part + 16);
    }
    ::close(fd);
    // A single part's digest is the file hash itself. With more parts the joined digests are
    // hashed once more: 28 parts make 448 bytes here.
    if (joined.size() == 16) {
        std::memcpy(out, joined.data(), 16);
    } else {
        MD4(joined.data(), joined.size(), out);
    }
}

void BM_HashFile_OpenSSL(benchmark::State& state) {
    unsigned char digest[16];
    for (auto _ : state) {
        opensslFileHash(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bigFileSize));
}
BENCHMARK(BM_HashFile_OpenSSL)->Unit(benchmark::kMillisecond);
#endif

// Keeps the bytes-per-second figure of every case for the closing ratios:
// the median where the runs are repeated, else the one run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) {
                continue;
            }
            // The bare function name, without suffixes for arguments or repetitions, so that it
            // equals the names main puts together for its lookups.
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    rates[name] = it->second.value;
                    // Once a median is stored, the flag stops single runs of the same case from
                    // overwriting it. Without a median the latest single run stands.
                    medians[name] = true;
                }
            } else if (!medians[name]) {
                rates[name] = it->second.value;
            }
        }
    }
    std::map<std::string, double> rates;
    std::map<std::string, bool> medians;
};

// Compares both implementations on one block, one part and the big file, and stops at the first
// difference. Without libcrypto there is nothing to compare with and the answer is true.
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
    unsigned char mine[16], theirs[16];
    tarnwickFileHash(mine);
    opensslFileHash(theirs);
    if (std::memcmp(mine, theirs, 16) != 0) {
        std::fprintf(stderr, "MD4 file hashes differ\n");
        return false;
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
    const bool agree = digestsAgree();
    RatioReporter reporter;
    // Differing digests mean the two sides do different work, so nothing is timed. The big file is
    // still removed below before the program returns 1.
    if (agree) {
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    if (!bigFileMade.empty()) {
        ::unlink(bigFileMade.c_str());
    }
    if (!agree) {
        return 1;
    }
#ifdef TARNWICK_HAVE_LIBCRYPTO
    for (const char* name : {"Block", "Part", "HashFile"}) {
        const std::string mine = std::string("BM_") + name + "_Tarnwick";
        const std::string theirs = std::string("BM_") + name + "_OpenSSL";
        // A case left out by a benchmark filter has no rate. Checking both names first skips that
        // line, where operator[] would insert a zero and divide by it. For example, 600 MB/s
        // against 800 MB/s prints 0.750.
        if (reporter.rates.count(mine) && reporter.rates.count(theirs)) {
            std::printf("%-8s Tarnwick / OpenSSL throughput: %.3f\n", name,
                        reporter.rates[mine] / reporter.rates[theirs]);
        }
    }
#endif
    benchmark::Shutdown();
    return 0;
}
