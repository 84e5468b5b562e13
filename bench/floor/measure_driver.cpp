// Runs inside the sandbox that bench/floor/measure makes: measures the helper
// and the C floor programs side by side, alternating, and prints medians and
// ratios. Only measurements: nothing here passes or fails on a figure, though
// a side that restores wrongly or makes other tool runs stops the measuring.
//
//   measure-driver ROUNDS STARTS_PER_ROUND [STATUS_REQUESTS_PER_ROUND]

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr unsigned kOwner = 501;
const std::string kBin = "/opt/corvane/bin/";
const std::string kSocket = "/var/run/corvane-proxy-501.sock";
const std::string kDataDir = "/Library/Application Support/Corvane";
constexpr std::size_t kMaxSnapshotBytes = 999'999;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what);
}

std::string text(char c, std::size_t length, int number) {
  std::string out = std::to_string(number) + "-";
  out.resize(length, c);
  return out;
}

// A machine of `count` enabled services whose texts are `length` characters
// long, each proxy on at the largest port, automatic proxy configuration and
// discovery on (two more runs each to switch them off and back on), and
// `domains` bypass domains each. Also gives the snapshot the helper would keep.
ordered_json machine(int count, std::size_t length, std::size_t domains, ordered_json& snapshot) {
  ordered_json services = ordered_json::array();
  snapshot = ordered_json::array();
  for (int i = 0; i < count; ++i) {
    ordered_json values = {{"enabled", true}, {"server", text('s', length, i)}, {"port", 65535}};
    std::vector<std::string> bypass;
    for (std::size_t d = 0; d < domains; ++d)
      bypass.push_back(text('d', length, static_cast<int>(i * 1000 + d)));
    const std::string name = text('n', length, i);
    // Every member the tool writes back, so that a restored state compares equal.
    services.push_back({{"name", name},
                        {"disabled", false},
                        {"web", values},
                        {"secure", values},
                        {"socks", values},
                        {"bypass", bypass},
                        {"autoProxy", {{"enabled", true}, {"url", text('u', length, i)}}},
                        {"autoDiscovery", true}});
    snapshot.push_back({{"name", name},
                        {"web", values},
                        {"secure", values},
                        {"socks", values},
                        {"bypass", bypass},
                        {"autoProxy", true},
                        {"autoDiscovery", true}});
  }
  return ordered_json{{"services", services}};
}

// The largest enable the limits allow: every text 255 characters long and as
// many bypass domains as the snapshot file can hold.
ordered_json largestMachine() {
  ordered_json snapshot;
  for (std::size_t domains = 128;; --domains) {
    ordered_json state = machine(32, 255, domains, snapshot);
    if (snapshot.dump().size() <= kMaxSnapshotBytes) {
      std::printf("largest machine: 32 services, %zu bypass domains each, snapshot %zu bytes\n",
                  domains, snapshot.dump().size());
      return state;
    }
  }
}

// An ordinary machine of `count` services: short names and values, a few
// bypass domains. At the services limit (32), a switch is mostly tool runs;
// with 2, what a request costs beside its runs shows.
ordered_json ordinaryMachine(int count) {
  ordered_json snapshot;
  ordered_json state = machine(count, 16, 4, snapshot);
  std::printf("ordinary machine: %d services, 4 bypass domains each, snapshot %zu bytes\n", count,
              snapshot.dump().size());
  return state;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) fail("cannot write " + path);
}

pid_t spawn(const std::string& program) {
  const std::string owner = std::to_string(kOwner);
  // The helper's watch would give the settings back once the grace passed
  // with nothing at the local endpoint, in the middle of a measurement: it is
  // given a day. The floor programs take only --owner.
  const bool helper = program.ends_with("corvane-proxyhelper");
  char* argv[] = {
      const_cast<char*>(program.c_str()), const_cast<char*>("--owner"),
      const_cast<char*>(owner.c_str()),   helper ? const_cast<char*>("--watch-grace") : nullptr,
      const_cast<char*>("86400"),         nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
    fail("cannot start " + program);
  return pid;
}

void end(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

int connectOnce() {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", kSocket.c_str());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

// Starts `program` and returns once its socket takes connections, with the
// time from just before the start.
double startAndWait(const std::string& program, pid_t& pid) {
  ::unlink(kSocket.c_str());
  const auto started = Clock::now();
  pid = spawn(program);
  const auto giveUp = started + std::chrono::seconds(20);
  for (;;) {
    const int fd = connectOnce();
    if (fd >= 0) {
      const auto took = Clock::now() - started;
      ::close(fd);
      return std::chrono::duration<double, std::milli>(took).count();
    }
    if (Clock::now() > giveUp) fail(program + " never listened");
    const timespec pause{0, 50'000};
    ::nanosleep(&pause, nullptr);
  }
}

// Sends `word` as the served user; true on "OK".
bool askAsOwner(const std::string& word) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(kOwner, kOwner, kOwner) != 0 || ::setresuid(kOwner, kOwner, kOwner) != 0)
      ::_exit(1);
    const int fd = connectOnce();
    char reply[64] = {};
    if (fd < 0 || ::write(fd, word.data(), word.size()) != static_cast<ssize_t>(word.size()))
      ::_exit(1);
    std::size_t got = 0;
    for (ssize_t n; (n = ::read(fd, reply + got, sizeof reply - 1 - got)) > 0;)
      got += static_cast<std::size_t>(n);
    ::_exit(std::string(reply) == "OK\n" ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Sends `count` "status" requests one after another as the served user, each
// on a new connection as the client does; requests per second, or 0 when one
// went wrong.
double statusRate(int count) {
  int ends[2];
  if (::pipe(ends) != 0) fail("pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    double rate = 0;
    if (::setresgid(kOwner, kOwner, kOwner) == 0 && ::setresuid(kOwner, kOwner, kOwner) == 0) {
      const auto started = Clock::now();
      int done = 0;
      for (; done < count; ++done) {
        const int fd = connectOnce();
        char reply[8] = {};
        const bool ok = fd >= 0 && ::write(fd, "status", 6) == 6 && ::read(fd, reply, 8) > 0 &&
                        (std::string(reply) == "OFF\n" || std::string(reply) == "ON\n");
        if (fd >= 0) ::close(fd);
        if (!ok) break;
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
      if (done == count) rate = count / seconds;
    }
    const ssize_t ignored = ::write(ends[1], &rate, sizeof rate);
    (void)ignored;
    ::_exit(0);
  }
  ::close(ends[1]);
  double rate = 0;
  if (::read(ends[0], &rate, sizeof rate) != sizeof rate) rate = 0;
  ::close(ends[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return rate;
}

double statusThroughput(const std::string& program, int count) {
  pid_t pid = -1;
  startAndWait(program, pid);
  const double rate = statusRate(count);
  end(pid);
  if (rate <= 0) fail(program + ": a status request failed");
  return rate;
}

long statusField(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  fail("no " + field);
}

// The most memory `pid` held while a request ran. The kernel's own peak
// (VmHWM) is taken only at moments such as an unmapping, from counts kept
// per processor that it does not add up exactly: for floor-serve, which frees
// its buffer before it answers, it came out up to 650 kB below the resident
// memory seen while the buffer was still held. So the resident memory is also
// read every millisecond while the request runs, and the larger figure holds.
class PeakWatch {
 public:
  explicit PeakWatch(pid_t pid)
      : pid_(pid), sampler_([this] {
          try {
            while (!done_) {
              most_ = std::max(most_.load(), statusField(pid_, "VmRSS"));
              const timespec pause{0, 1'000'000};
              ::nanosleep(&pause, nullptr);
            }
          } catch (const std::exception&) {
            // The server is gone; the request's own failure says so.
          }
        }) {}
  PeakWatch(const PeakWatch&) = delete;
  PeakWatch& operator=(const PeakWatch&) = delete;
  ~PeakWatch() { stop(); }

  double kb() {
    stop();
    return static_cast<double>(std::max(most_.load(), statusField(pid_, "VmHWM")));
  }

 private:
  void stop() {
    done_ = true;
    if (sampler_.joinable()) sampler_.join();
  }

  pid_t pid_;
  std::atomic<bool> done_{false};
  std::atomic<long> most_{0};
  std::thread sampler_;
};

// The lines of the tool's call log so far: one a run.
long runsLogged() {
  std::ifstream in("/sim/calls.jsonl");
  long lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

// The services as the tool holds them now.
nlohmann::json liveServices() {
  std::ifstream in("/sim/state.json");
  return nlohmann::json::parse(in).at("services");
}

// The time `pid` itself has spent on a processor, in milliseconds; the tool
// runs it waits for are not in it.
double cpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double nanoseconds = -1;
  if (!(in >> nanoseconds)) fail("no schedstat");
  return nanoseconds / 1e6;
}

// How long the request `word` took from outside, and the processor time the
// server spent on it itself.
struct Took {
  double ms, cpuMs;
};

Took ask(pid_t server, const std::string& word) {
  const double cpuBefore = cpuMs(server);
  const auto started = Clock::now();
  if (!askAsOwner(word)) fail("\"" + word + "\" failed");
  return {std::chrono::duration<double, std::milli>(Clock::now() - started).count(),
          cpuMs(server) - cpuBefore};
}

// What one enable and restore of a machine cost, and the runs each made.
struct Switching {
  double peakKb, anonKb;  // after the enable
  double restoredPeakKb;  // after the restore that follows: the peak of both
  Took enable, restore;
  long enableRuns, restoreRuns;
};

// One enable and one restore of the machine `state`, with fresh data and a
// fresh start. The restore must give back exactly the settings the machine
// had, or the figures would be of something else.
Switching switchOnce(const std::string& program, const std::string& state) {
  std::filesystem::remove_all(kDataDir);
  writeFile("/sim/state.json", state);
  ::unlink("/sim/calls.jsonl");
  pid_t pid = -1;
  startAndWait(program, pid);
  Switching out{};
  try {
    {
      PeakWatch peak(pid);
      out.enable = ask(pid, "enable");
      out.peakKb = peak.kb();
    }
    out.enableRuns = runsLogged();
    out.anonKb = static_cast<double>(statusField(pid, "RssAnon"));
    ::unlink("/sim/calls.jsonl");
    PeakWatch peak(pid);
    out.restore = ask(pid, "restore");
    out.restoredPeakKb = std::max(out.peakKb, peak.kb());
    out.restoreRuns = runsLogged();
  } catch (const std::exception& error) {
    end(pid);
    fail(program + ": " + error.what());
  }
  end(pid);
  if (liveServices() != nlohmann::json::parse(state).at("services"))
    fail(program + ": the restore did not give back the settings exactly");
  return out;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One figure: the helper's samples and the floor's.
struct Figure {
  std::string what;
  const char* unit;
  std::vector<double> helper, floor;

  void add(bool isHelper, double value) { (isHelper ? helper : floor).push_back(value); }
  double ratio() const { return median(helper) / median(floor); }
  void print() const {
    std::printf("%-28s %6s %10.2f %10.2f %6.2fx\n", what.c_str(), unit, median(helper),
                median(floor), ratio());
  }
  // The median of the pairs' own ratios (the two samples of a pair ran one
  // after the other, so a slow drift of the machine cancels out), with the
  // middle half of them: how far the machine's noise moves one pair.
  void printRatio(const char* label) const {
    std::vector<double> pairs;
    for (std::size_t i = 0; i < helper.size() && i < floor.size(); ++i)
      pairs.push_back(helper[i] / floor[i]);
    std::sort(pairs.begin(), pairs.end());
    const std::size_t n = pairs.size();
    std::printf("  %-26s %5.2fx   (%zu pairs, middle half %.2f-%.2fx)\n", label, median(pairs), n,
                pairs[n / 4], pairs[std::min(n - 1, (3 * n) / 4)]);
  }
};

// One machine switched on and back, `pairs` times on each side a round: the
// quicker the switch, the more samples its median needs against the noise.
struct Switches {
  std::string machine, state;
  int pairs;
  Figure enable{"enable, " + machine, "ms", {}, {}}, enableCpu{"  its own CPU", "ms", {}, {}},
      restore{"restore, " + machine, "ms", {}, {}}, restoreCpu{"  its own CPU", "ms", {}, {}};
  long enableRuns[2] = {}, restoreRuns[2] = {};  // the helper's, the floor's

  void add(bool isHelper, const Switching& s) {
    enable.add(isHelper, s.enable.ms);
    enableCpu.add(isHelper, s.enable.cpuMs);
    restore.add(isHelper, s.restore.ms);
    restoreCpu.add(isHelper, s.restore.cpuMs);
    enableRuns[isHelper ? 0 : 1] = s.enableRuns;
    restoreRuns[isHelper ? 0 : 1] = s.restoreRuns;
  }
  // The ratios mean nothing unless both sides made the same runs.
  void printRuns() const {
    if (enableRuns[0] != enableRuns[1] || restoreRuns[0] != restoreRuns[1])
      fail("the floor and the helper made different tool runs (" + machine + " machine)");
    std::printf("tool runs, helper / floor, %s machine: enable %ld / %ld, restore %ld / %ld\n",
                machine.c_str(), enableRuns[0], enableRuns[1], restoreRuns[0], restoreRuns[1]);
  }
  void print() const {
    for (const Figure* figure : {&enable, &enableCpu, &restore, &restoreCpu}) figure->print();
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int starts = argc > 2 ? std::atoi(argv[2]) : 20;
  const int requests = argc > 3 ? std::atoi(argv[3]) : 5000;
  const std::string helper = kBin + "corvane-proxyhelper";
  const std::string floorStart = kBin + "floor-start", floorServe = kBin + "floor-serve";
  try {
    Figure start{"exec to listening", "ms", {}, {}}, rate{"\"status\" requests", "per s", {}, {}},
        peak{"peak resident after enable", "kB", {}, {}},
        anon{"anonymous after enable", "kB", {}, {}},
        restoredPeak{"  and after restore", "kB", {}, {}};
    Switches largest{"largest", largestMachine().dump(), 1},
        ordinary{"ordinary 32", ordinaryMachine(32).dump(), 2},
        small{"ordinary 2", ordinaryMachine(2).dump(), 10};
    // The data directory exists already, as at every start but the first.
    pid_t pid = -1;
    startAndWait(helper, pid);
    end(pid);
    for (int round = 0; round < rounds; ++round) {
      // Alternate which side goes first, so that drift hits both alike.
      const bool helperFirst = round % 2 == 0;
      auto bothSides = [&](auto&& measure, bool flipped = false) {
        for (int side = 0; side < 2; ++side) measure((side == 0) == (helperFirst != flipped));
      };
      for (int i = 0; i < starts; ++i) {
        bothSides([&](bool isHelper) {
          const double ms = startAndWait(isHelper ? helper : floorStart, pid);
          end(pid);
          start.add(isHelper, ms);
        });
      }
      bothSides([&](bool isHelper) {
        rate.add(isHelper, statusThroughput(isHelper ? helper : floorServe, requests));
      });
      for (Switches* machine : {&largest, &ordinary, &small}) {
        for (int pair = 0; pair < machine->pairs; ++pair) {
          bothSides(
              [&](bool isHelper) {
                const Switching s = switchOnce(isHelper ? helper : floorServe, machine->state);
                machine->add(isHelper, s);
                if (machine == &largest) {
                  peak.add(isHelper, s.peakKb);
                  anon.add(isHelper, s.anonKb);
                  restoredPeak.add(isHelper, s.restoredPeakKb);
                }
              },
              pair % 2 == 1);
        }
      }
      std::printf(
          "round %d of %d: start %.2f / %.2f ms, status %.0f / %.0f per s, peak %.0f / %.0f kB, "
          "restore %.1f / %.1f ms (largest), %.1f / %.1f ms (32), %.1f / %.1f ms (2)\n",
          round + 1, rounds, median(start.helper), median(start.floor), rate.helper.back(),
          rate.floor.back(), peak.helper.back(), peak.floor.back(), largest.restore.helper.back(),
          largest.restore.floor.back(), ordinary.restore.helper.back(),
          ordinary.restore.floor.back(), small.restore.helper.back(), small.restore.floor.back());
      std::fflush(stdout);
    }
    largest.printRuns();
    ordinary.printRuns();
    small.printRuns();
    std::printf("\nmedians of %d rounds%17s %10s %10s %7s\n", rounds, "", "helper", "floor",
                "ratio");
    for (const Figure* figure : {&start, &rate, &peak, &restoredPeak, &anon}) figure->print();
    largest.print();
    ordinary.print();
    small.print();
    std::printf(
        "\nthe helper against the floor, time of a request (ordinary machines), the median of "
        "the pairs' ratios:\n");
    ordinary.enable.printRatio("enable of 32 services");
    ordinary.restore.printRatio("restore of 32 services");
    small.restore.printRatio("restore of 2 services");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "measure: %s\n", error.what());
    return 1;
  }
}
