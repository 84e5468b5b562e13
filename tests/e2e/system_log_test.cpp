// The daemon's lines reach the system log: syslog(3) inside the sandbox
// writes to a /dev/log socket that the test holds.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/client.h"
#include "e2e/sandbox.h"
#include "platform/fd.h"
#include "support/standin.h"
#include "support/temp_dir.h"

namespace corvane::e2e {
namespace {

// A datagram socket bound at a host path, as syslogd's /dev/log is.
class LogSocket {
 public:
  explicit LogSocket(const std::string& path)
      : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }

  // The next message, or nothing within a bound that only stops a hang.
  std::string next() {
    pollfd ready{fd_.get(), POLLIN, 0};
    if (::poll(&ready, 1, 10'000) != 1) return {};
    char buffer[2048];
    const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  UniqueFd fd_;
};

// The message's priority (facility * 8 + level) and its text after the tag.
void expectMessage(const std::string& message, const std::string& priority,
                   const std::string& text) {
  EXPECT_TRUE(message.starts_with("<" + priority + ">")) << message;
  const std::size_t tag = message.find(" corvane-proxyhelper[");
  ASSERT_NE(tag, std::string::npos) << message;
  EXPECT_EQ(message.substr(message.find("]: ", tag) + 3), text) << message;
}

TEST(SystemLog, GetsTheDaemonsActionsAsNoticesAndItsFailuresAsErrors) {
  testing::TempDir dir;
  LogSocket log(dir / "log");
  Sandbox sandbox;
  sandbox.writeState({{"services", {testing::serviceState("Wi-Fi")}}});
  sandbox.systemLogAt(dir / "log");
  ASSERT_TRUE(sandbox.startServing(kOwner));
  const std::string socket = sandbox.socketPath(kOwner);

  ASSERT_EQ(request(socket, kOwner, "enable").reply, "OK\n");
  expectMessage(log.next(), "29",
                "enable: switched 1 service to 127.0.0.1:7897");  // LOG_DAEMON | LOG_NOTICE
  nlohmann::json state = sandbox.state();
  state["faults"] = {{{"match", {"-listallnetworkservices"}}, {"action", "exit"}, {"status", 2}}};
  sandbox.writeState(state);
  ASSERT_EQ(request(socket, kOwner, "restore").reply, "ERR_operation_failed\n");
  expectMessage(log.next(), "27",  // LOG_DAEMON | LOG_ERR
                "restore failed: /usr/sbin/networksetup -listallnetworkservices exited with "
                "status 2; nothing was written back, and the snapshot is kept");
}

}  // namespace
}  // namespace corvane::e2e
