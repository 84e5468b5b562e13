// What a "restore" of the costliest snapshot costs the helper itself, apart
// from its tool runs: reading and decoding the file, checking it against the
// listing twice, and building every run. A tool that only lists stands in, so
// the figure is the helper's own work, to set beside a tool run's cost.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bench/largest.h"
#include "snapshot/json.h"
#include "snapshot/store.h"
#include "switching/operations.h"

namespace corvane {
namespace {

// Lists the services; every setting run succeeds and changes nothing.
class ListingTool final : public Tool {
 public:
  explicit ListingTool(const std::vector<std::string>& names) {
    listing_ = "An asterisk (*) denotes that a network service is disabled.\n";
    for (const auto& name : names) listing_ += name + "\n";
  }
  std::string run(const ToolArgs&) override { return listing_; }
  std::string query(const ToolArgs&) override { return listing_; }
  void apply(const ToolArgs& args) override { benchmark::DoNotOptimize(args.data()); }

 private:
  std::string listing_;
};

// A private directory holding the snapshot file, removed at the end.
class SnapshotDir {
 public:
  explicit SnapshotDir(const Snapshot& snapshot) {
    char pattern[] = "/tmp/corvane-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    storeSnapshot(dir_, path(), snapshot);
  }
  SnapshotDir(const SnapshotDir&) = delete;
  SnapshotDir& operator=(const SnapshotDir&) = delete;
  ~SnapshotDir() {
    ::unlink(path().c_str());
    ::rmdir(dir_.c_str());
  }
  std::string path() const { return dir_ + "/system-proxy-snapshot.json"; }

 private:
  std::string dir_;
};

void BM_RestoreLargestSnapshot(benchmark::State& state) {
  const bench::Largest input = bench::largestStorable(static_cast<int>(state.range(0)));
  const SnapshotDir dir(input.snapshot);
  ListingTool tool(input.liveNames);
  for (auto _ : state) {
    // As the "restore" request does it: load and check, then check the
    // services are still live and run the restoration.
    const Snapshot snapshot = loadSnapshot(dir.path());
    checkAgainstLive(tool, snapshot);
    restoreChecked(tool, snapshot);
  }
  bench::label(state, encodeSnapshot(input.snapshot).size());
}
BENCHMARK(BM_RestoreLargestSnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
