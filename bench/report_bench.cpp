// Capture parses three proxy reports per service, up to 96 per "enable".
#include <benchmark/benchmark.h>

#include <string>

#include "networksetup/report.h"

namespace corvane {
namespace {

void BM_ParseProxyReport(benchmark::State& state) {
  const std::string report =
      "Enabled: Yes\nServer: 127.0.0.1\nPort: 7890\nAuthenticated Proxy Enabled: 0\n";
  for (auto _ : state) {
    ProxyValues values = parseProxyReport(report);
    benchmark::DoNotOptimize(values);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * report.size()));
}

BENCHMARK(BM_ParseProxyReport);

}  // namespace
}  // namespace corvane
