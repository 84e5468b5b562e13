// Runs inside the sandbox that bench/floor/measure makes: measures the helper
// and the C floor programs side by side, alternating, and prints medians and
// ratios. Only measurements: nothing here passes or fails on a figure.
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
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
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

// The largest enable the limits allow: 32 services, every text 255
// characters long, automatic proxy configuration and discovery on (two more
// runs each to switch them off), and as many bypass domains as the snapshot
// file can hold.
ordered_json largestMachine() {
  auto machine = [](std::size_t domains, ordered_json& snapshot) {
    ordered_json services = ordered_json::array();
    snapshot = ordered_json::array();
    for (int i = 0; i < 32; ++i) {
      ordered_json values = {{"enabled", true}, {"server", text('s', 255, i)}, {"port", 65535}};
      std::vector<std::string> bypass;
      for (std::size_t d = 0; d < domains; ++d) bypass.push_back(text('d', 255, i * 1000 + d));
      const std::string name = text('n', 255, i);
      services.push_back({{"name", name},
                          {"web", values},
                          {"secure", values},
                          {"socks", values},
                          {"bypass", bypass},
                          {"autoProxy", {{"enabled", true}, {"url", text('u', 255, i)}}},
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
  };
  ordered_json snapshot;
  for (std::size_t domains = 128;; --domains) {
    ordered_json state = machine(domains, snapshot);
    if (snapshot.dump().size() <= kMaxSnapshotBytes) {
      std::printf("largest enable: 32 services, %zu bypass domains each, snapshot %zu bytes\n",
                  domains, snapshot.dump().size());
      return state;
    }
  }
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
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--owner"),
                  const_cast<char*>(owner.c_str()),
                  helper ? const_cast<char*>("--watch-grace") : nullptr,
                  const_cast<char*>("86400"), nullptr};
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

// Sends "enable" as the served user; true on "OK".
bool enableAsOwner() {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(kOwner, kOwner, kOwner) != 0 || ::setresuid(kOwner, kOwner, kOwner) != 0)
      ::_exit(1);
    const int fd = connectOnce();
    char reply[64] = {};
    if (fd < 0 || ::write(fd, "enable", 6) != 6) ::_exit(1);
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

struct Memory {
  double peakKb, anonKb;
};

Memory afterLargestEnable(const std::string& program, const std::string& state) {
  std::filesystem::remove_all(kDataDir);
  writeFile("/sim/state.json", state);
  ::unlink("/sim/calls.jsonl");
  pid_t pid = -1;
  startAndWait(program, pid);
  if (!enableAsOwner()) {
    end(pid);
    fail(program + ": enable failed");
  }
  const Memory memory{static_cast<double>(statusField(pid, "VmHWM")),
                      static_cast<double>(statusField(pid, "RssAnon"))};
  end(pid);
  return memory;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int starts = argc > 2 ? std::atoi(argv[2]) : 20;
  const int requests = argc > 3 ? std::atoi(argv[3]) : 5000;
  const std::string helper = kBin + "corvane-proxyhelper";
  const std::string floorStart = kBin + "floor-start", floorServe = kBin + "floor-serve";
  try {
    const std::string state = largestMachine().dump();
    std::vector<double> helperStart, floorStartMs, helperPeak, floorPeak, helperAnon, floorAnon;
    std::vector<double> helperRate, floorRate;
    // The data directory exists already, as at every start but the first.
    pid_t pid = -1;
    startAndWait(helper, pid);
    end(pid);
    for (int round = 0; round < rounds; ++round) {
      // Alternate which side goes first, so that drift hits both alike.
      const bool helperFirst = round % 2 == 0;
      for (int i = 0; i < starts; ++i) {
        for (int side = 0; side < 2; ++side) {
          const bool isHelper = (side == 0) == helperFirst;
          const double ms = startAndWait(isHelper ? helper : floorStart, pid);
          end(pid);
          (isHelper ? helperStart : floorStartMs).push_back(ms);
        }
      }
      for (int side = 0; side < 2; ++side) {
        const bool isHelper = (side == 0) == helperFirst;
        (isHelper ? helperRate : floorRate)
            .push_back(statusThroughput(isHelper ? helper : floorServe, requests));
      }
      for (int side = 0; side < 2; ++side) {
        const bool isHelper = (side == 0) == helperFirst;
        const Memory memory = afterLargestEnable(isHelper ? helper : floorServe, state);
        (isHelper ? helperPeak : floorPeak).push_back(memory.peakKb);
        (isHelper ? helperAnon : floorAnon).push_back(memory.anonKb);
      }
      std::printf(
          "round %d of %d: start %.2f / %.2f ms, status %.0f / %.0f per s, peak %.0f / %.0f kB, "
          "anon %.0f / %.0f kB\n",
          round + 1, rounds, median(helperStart), median(floorStartMs), helperRate.back(),
          floorRate.back(), helperPeak.back(), floorPeak.back(), helperAnon.back(),
          floorAnon.back());
      std::fflush(stdout);
    }
    std::printf("\nmedians of %d rounds%17s %10s %10s %7s\n", rounds, "", "helper", "floor",
                "ratio");
    auto row = [](const char* what, double helper, double floor, const char* unit) {
      std::printf("%-28s %6s %10.2f %10.2f %6.2fx\n", what, unit, helper, floor, helper / floor);
    };
    row("exec to listening", median(helperStart), median(floorStartMs), "ms");
    row("\"status\" requests", median(helperRate), median(floorRate), "per s");
    row("peak resident after enable", median(helperPeak), median(floorPeak), "kB");
    row("anonymous after enable", median(helperAnon), median(floorAnon), "kB");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "measure: %s\n", error.what());
    return 1;
  }
}
