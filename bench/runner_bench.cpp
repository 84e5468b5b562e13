// What one tool run costs the helper: spawning a child, reading its output to
// the end and waiting for it. Every request pays this once per tool run, so it
// is the yardstick for the helper's own work.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "networksetup/runner.h"

extern char** environ;

namespace corvane {
namespace {

void BM_RunSilentTool(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(runTool("/bin/true", {}));
}
BENCHMARK(BM_RunSilentTool)->Unit(benchmark::kMicrosecond);

// The same run as bench/floor's floor-serve makes it: a pipe, a spawn, reads
// until the end and a wait, without a time limit. Against the one above, the
// price of the helper's checks and of its time limit.
void BM_RunSilentToolBare(benchmark::State& state) {
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  for (auto _ : state) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) state.SkipWithError("pipe2");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    char chunk[4096];
    while (error == 0 && (::read(ends[0], chunk, sizeof chunk) > 0 || errno == EINTR)) {
    }
    ::close(ends[0]);
    int status = 0;
    while (error == 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_RunSilentToolBare)->Unit(benchmark::kMicrosecond);

// A tool that prints a megabyte: the output must be read in large chunks.
void BM_RunToolPrintingOneMegabyte(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(runTool("/bin/head", {"-c", "1048576", "/dev/zero"}));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1048576);
}
BENCHMARK(BM_RunToolPrintingOneMegabyte)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvane
