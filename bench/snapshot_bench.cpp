// The costliest snapshot the limits let through: 32 services, every text at
// 255 characters, 128 bypass entries each. Every request that touches the
// snapshot pays for a check, and "enable" and "restore" also for a write or read.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "networksetup/listing.h"
#include "snapshot/json.h"
#include "switching/limits.h"

namespace corvane {
namespace {

// The byte form of one character: plain ASCII, or a flag (two regional
// indicators, eight bytes) so that counting characters has real work to do.
std::string character(int wide) {
  return wide ? std::string("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA") : std::string("x");
}

// A text of exactly kMaxTextCharacters characters, distinct per `tag`.
std::string text(int wide, const std::string& tag) {
  std::string out = tag;
  for (std::size_t i = tag.size(); i < kMaxTextCharacters; ++i) out += character(wide);
  return out;
}

struct Largest {
  Snapshot snapshot;
  std::vector<std::string> liveNames;
};

Largest largest(int wide) {
  Largest out;
  for (std::size_t s = 0; s < kMaxServices; ++s) {
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) about
    // "literal" + std::string temporaries here.
    std::string tag = "s";
    tag += std::to_string(s);
    tag += '-';
    std::vector<std::string> bypass;
    for (std::size_t b = 0; b < kMaxBypassEntries; ++b) {
      bypass.push_back(text(wide, tag + "b" + std::to_string(b) + "-"));
    }
    out.liveNames.push_back(text(wide, tag + "name-"));
    out.snapshot.emplace_back(
        out.liveNames.back(), ProxyValues(true, text(wide, tag + "web-"), 7897),
        ProxyValues(true, text(wide, tag + "secure-"), 7897),
        ProxyValues(true, text(wide, tag + "socks-"), 65535), std::move(bypass));
  }
  return out;
}

void label(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetLabel(state.range(0) ? "flags" : "ascii");
}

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
