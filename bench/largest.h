#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "records/records.h"

namespace corvane::bench {

// The costliest snapshot the limits let through: 32 services, every text at
// the longest allowed, `entries` bypass entries each, with the names the
// listing must show. `wide` picks the character: plain ASCII, or a flag (two
// regional indicators, eight bytes) so that counting characters has real work
// to do.
struct Largest {
  Snapshot snapshot;
  std::vector<std::string> liveNames;
};

Largest largest(int wide, std::size_t entries);
// With every bypass entry the limits allow, whatever the file would take.
Largest largest(int wide);
// With as many bypass entries as a snapshot file can hold.
Largest largestStorable(int wide);

// Labels a run with the bytes of the snapshot and the kind of character.
void label(benchmark::State& state, std::size_t bytes);

}  // namespace corvane::bench
