// Record-file throughput: a 10 MB file of small fields (a 1-, 2- and 4-byte
// field in turn, as records on disk are laid out) written and read through a
// descriptor file directly and through the buffered file in front of one.
// The direct descriptor file costs one system call per field written and one
// per byte read (the read helpers read byte by byte); the buffered file one
// per buffer. Each case reports bytes per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "zqmin/file/zq_file.h"
#include "zqmin/memory/zq_buffered_file_class.h"

namespace {

constexpr uint32_t kFileBytes = 10 * 1000 * 1000;
// One group of fields: a byte, a 16-bit and a 32-bit value.
constexpr uint32_t kGroupBytes = 7;
constexpr uint32_t kGroups = kFileBytes / kGroupBytes;
// The buffer size record files use.
constexpr uint32_t kBufferSize = 64 * 1024;

std::string benchPath() {
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/tarnwick_file_bench." +
           std::to_string(getpid());
}

void writeFields(zq_file* f) {
    for (uint32_t i = 0; i < kGroups; ++i) {
        f->write_8(static_cast<uint8_t>(i));
        f->write_16(static_cast<uint16_t>(i));
        f->write_32(i);
    }
    f->flush();
}

uint64_t readFields(zq_file* f) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < kGroups; ++i) {
        sum += f->read_8();
        sum += f->read_16();
        sum += f->read_32();
    }
    return sum;
}

zq_file* openFile(const std::string& path, int flags, bool buffered) {
    zq_file* f = zq_open_file(path.c_str(), flags);
    if (f == nullptr)
        abort();
    return buffered ? new zq_buffered_file_class(f, kBufferSize, 0) : f;
}

void BM_Write(benchmark::State& state, bool buffered) {
    std::string path = benchPath();
    for (auto _ : state) {
        zq_file* f = openFile(path, ZQ_WRITE | ZQ_TRUNCATE, buffered);
        writeFields(f);
        delete f;
    }
    unlink(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kGroups * kGroupBytes);
}

void BM_Read(benchmark::State& state, bool buffered) {
    std::string path = benchPath();
    {
        zq_file* f = openFile(path, ZQ_WRITE | ZQ_TRUNCATE, true);
        writeFields(f);
        delete f;
    }
    for (auto _ : state) {
        zq_file* f = openFile(path, ZQ_READ, buffered);
        benchmark::DoNotOptimize(readFields(f));
        delete f;
    }
    unlink(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kGroups * kGroupBytes);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Write, descriptor, false)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Write, buffered, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, descriptor, false)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Read, buffered, true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
