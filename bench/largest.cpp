#include "bench/largest.h"

#include "snapshot/file.h"
#include "snapshot/json.h"
#include "switching/limits.h"

namespace corvane::bench {
namespace {

std::string character(int wide) {
  return wide ? std::string("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA") : std::string("x");
}

// A text of exactly kMaxTextCharacters characters, distinct per `tag`.
std::string text(int wide, const std::string& tag) {
  std::string out = tag;
  for (std::size_t i = tag.size(); i < kMaxTextCharacters; ++i) out += character(wide);
  return out;
}

}  // namespace

Largest largest(int wide, std::size_t entries) {
  Largest out;
  for (std::size_t s = 0; s < kMaxServices; ++s) {
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) about
    // "literal" + std::string temporaries here.
    std::string tag = "s";
    tag += std::to_string(s);
    tag += '-';
    std::vector<std::string> bypass;
    for (std::size_t b = 0; b < entries; ++b) {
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

Largest largest(int wide) {
  return largest(wide, kMaxBypassEntries);
}

Largest largestStorable(int wide) {
  for (std::size_t entries = kMaxBypassEntries;; --entries) {
    Largest out = largest(wide, entries);
    if (entries == 0 || encodedSize(out.snapshot) <= kMaxSnapshotFileBytes) return out;
  }
}

void label(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetLabel(state.range(0) ? "flags" : "ascii");
}

}  // namespace corvane::bench
