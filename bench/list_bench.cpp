// The framework list's sort and the two ways of walking it: by index with
// LL::get (a walk from the front per element) and with the LL::iterate
// cursor (one step per element).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "framework/containers/LL.h"

namespace {

int keyOf(void* value) {
    return *static_cast<int*>(value);
}

// The callers' descending predicate: non-strict, nulls last.
bool descending(void* a, void* b) {
    return a != nullptr && (b == nullptr || keyOf(a) >= keyOf(b));
}

void BM_Sort(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<int> keys(static_cast<size_t>(n));
    std::srand(1);
    for (int& key : keys) {
        key = std::rand();
    }
    for (auto _ : state) {
        state.PauseTiming();
        LL list;
        for (int& key : keys) {
            list.add(&key);
        }
        state.ResumeTiming();
        list.sort(descending);
        benchmark::DoNotOptimize(list.first());
        state.PauseTiming();  // the list's destruction is not the sort's
        list.clear();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_Sort)->Arg(1000)->Arg(6000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

// A list of n values, kept for the walks.
struct Filled {
    explicit Filled(int n) : values(static_cast<size_t>(n)) {
        for (int& v : values) {
            list.add(&v);
        }
    }
    std::vector<int> values;
    LL list;
};

void BM_WalkByGet(benchmark::State& state) {
    Filled f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        long sum = 0;
        int n = f.list.count();
        for (int i = 0; i < n; i++) {
            sum += keyOf(f.list.get(i));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WalkByGet)->Arg(100)->Arg(1000)->Arg(6000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_WalkByCursor(benchmark::State& state) {
    Filled f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        long sum = 0;
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(&f.list, &cursor)) {
            sum += keyOf(value);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WalkByCursor)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(6000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
