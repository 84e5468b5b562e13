// A sock_diag reply comes from the kernel, but the readers take any bytes:
// they never read past them, they name a holder or a listener only with a
// message long enough to hold one, and they say why whenever they cannot
// tell. The same bytes, as a descriptor's link, are a socket's only when
// they say so exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/sock_diag.h"
#include "platform/socket_holders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using corvane::platform::ListeningSide;
  using corvane::platform::ServerSide;
  const std::span<const unsigned char> bytes(data, size);
  const ServerSide side = corvane::platform::serverSideInSockDiagReply(bytes, 7897, 40000, 7);
  if ((side.kind == ServerSide::Kind::unknown) == side.why.empty()) std::abort();
  if (side.kind != ServerSide::Kind::unknown && size < 16 + 72) std::abort();
  if (side.kind != ServerSide::Kind::held && side.user != 0) std::abort();

  const ListeningSide listener = corvane::platform::listenerInSockDiagReply(bytes, 7897, 7);
  if ((listener.kind == ListeningSide::Kind::unknown) == listener.why.empty()) std::abort();
  if (listener.kind == ListeningSide::Kind::found && size < 16 + 72) std::abort();
  if (listener.kind != ListeningSide::Kind::found && (listener.user != 0 || listener.inode != 0))
    std::abort();
  // A listener and an open connection are never the same message.
  if (listener.kind == ListeningSide::Kind::found && side.kind == ServerSide::Kind::held)
    std::abort();

  const std::string_view link(reinterpret_cast<const char*>(data), size);
  if (corvane::platform::isSocketLink(link, 4711) && link != "socket:[4711]") std::abort();
  return 0;
}
