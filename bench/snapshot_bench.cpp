// The costliest snapshot the limits let through: 32 services, every text at
// 255 characters, 128 bypass entries each. Every request that touches the
// snapshot pays for a check, and "enable" and "restore" also for a write or read.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/largest.h"
#include "snapshot/json.h"
#include "switching/limits.h"

namespace corvane {
namespace {

using bench::label;
using bench::Largest;
using bench::largest;

void BM_EncodeLargestSnapshot(benchmark::State& state) {
  const Largest input = largest(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string json = encodeSnapshot(input.snapshot);
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  label(state, bytes);
}

void BM_DecodeLargestSnapshot(benchmark::State& state) {
  const std::string json = encodeSnapshot(largest(static_cast<int>(state.range(0))).snapshot);
  for (auto _ : state) {
    Snapshot snapshot = decodeSnapshot(json);
    benchmark::DoNotOptimize(snapshot.data());
  }
  label(state, json.size());
}

void BM_CheckLargestSnapshot(benchmark::State& state) {
  const Largest input = largest(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    checkSnapshot(input.snapshot, input.liveNames);
    benchmark::ClobberMemory();
  }
  label(state, encodeSnapshot(input.snapshot).size());
}

BENCHMARK(BM_EncodeLargestSnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLargestSnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckLargestSnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
