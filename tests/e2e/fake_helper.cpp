#include "e2e/fake_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/error.h"

namespace corvane::e2e {

FakeHelper::FakeHelper(const std::string& path, uid_t uid)
    : listener_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (!listener_.valid()) throw posixError("socket", {}, errno);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) throw std::length_error(path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw posixError("bind", path, errno);
  }
  if (::chown(path.c_str(), uid, 0) != 0) throw posixError("chown", path, errno);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw posixError("pipe2", {}, errno);
  stopRead_.reset(ends[0]);
  stopWrite_.reset(ends[1]);
}

FakeHelper::~FakeHelper() {
  stop();
}

void FakeHelper::serve(std::map<std::string, std::string> replies,
                       std::chrono::milliseconds delay) {
  thread_ = std::thread([this, replies = std::move(replies), delay] { loop(replies, delay); });
}

std::vector<std::string> FakeHelper::stop() {
  if (thread_.joinable()) {
    const char byte = 0;
    if (::write(stopWrite_.get(), &byte, 1) != 1) throw posixError("write", {}, errno);
    thread_.join();
  }
  const std::lock_guard lock(mutex_);
  return requests_;
}

void FakeHelper::loop(std::map<std::string, std::string> replies, std::chrono::milliseconds delay) {
  pollfd stopping{stopRead_.get(), POLLIN, 0};
  if (::poll(&stopping, 1, static_cast<int>(delay.count())) != 0) return;
  if (::listen(listener_.get(), 8) != 0) return;
  for (;;) {
    pollfd ready[] = {{stopRead_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0 && errno != EINTR) return;
    if (ready[0].revents != 0) return;
    if (ready[1].revents == 0) continue;
    const UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) continue;
    char request[64];
    const ssize_t got = ::read(connection.get(), request, sizeof request);
    if (got <= 0) continue;
    const std::string word(request, static_cast<std::size_t>(got));
    {
      const std::lock_guard lock(mutex_);
      requests_.push_back(word);
    }
    const auto reply = replies.find(word);
    if (reply == replies.end()) continue;
    const std::string line = reply->second + "\n";
    if (::send(connection.get(), line.data(), line.size(), MSG_NOSIGNAL) < 0) continue;
  }
}

}  // namespace corvane::e2e
