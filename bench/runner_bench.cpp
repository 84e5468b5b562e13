// What one tool run costs the helper: spawning a child, reading its output to
// the end and waiting for it. Every request pays this once per tool run, so it
// is the yardstick for the helper's own work.
#include <benchmark/benchmark.h>

#include "networksetup/runner.h"

namespace corvane {
namespace {

void BM_RunSilentTool(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(runTool("/bin/true", {}));
}
BENCHMARK(BM_RunSilentTool)->Unit(benchmark::kMicrosecond);

// A tool that prints a megabyte: the output must be read in large chunks.
void BM_RunToolPrintingOneMegabyte(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(runTool("/bin/head", {"-c", "1048576", "/dev/zero"}));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1048576);
}
BENCHMARK(BM_RunToolPrintingOneMegabyte)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvane
