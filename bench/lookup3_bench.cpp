// Throughput of the archive checksum (lookup3 hashlittle) on one core.

#include "launcher/work/ArchiveCheck.h"
#include "launcher/work/Lookup3.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

// Hashes random bytes of three sizes and reports throughput per iteration.
static void BM_Hashlittle(benchmark::State& state)
{
    std::vector<unsigned char> data(static_cast<size_t>(state.range(0)));
    // Fixed seed, so every run hashes the same bytes.
    std::mt19937 gen(1);
    for (auto& b : data)
        b = static_cast<unsigned char>(gen());
    // Starts one byte past the vector's start, so the pointer is not word-aligned; DoNotOptimize
    // keeps the hash from being discarded.
    for (auto _ : state)
        benchmark::DoNotOptimize(hashlittle(data.data() + 1, data.size() - 1, kArchiveHashSeed));
    // Counts only the size-minus-one bytes actually hashed.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size() - 1));
}
BENCHMARK(BM_Hashlittle)->Arg(4 << 10)->Arg(1 << 20)->Arg(64 << 20);

BENCHMARK_MAIN();
