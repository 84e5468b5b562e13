// A sock_diag reply comes from the kernel, but the reader takes any bytes:
// it never reads past them, and it names a holder only with a message long
// enough to hold one, and says why whenever it cannot tell.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/sock_diag.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using corvane::platform::ServerSide;
  const ServerSide side = corvane::platform::serverSideInSockDiagReply(
      std::span<const unsigned char>(data, size), 7897, 40000, 7);
  if ((side.kind == ServerSide::Kind::unknown) == side.why.empty()) std::abort();
  if (side.kind != ServerSide::Kind::unknown && size < 16 + 72) std::abort();
  if (side.kind != ServerSide::Kind::held && side.user != 0) std::abort();
  return 0;
}
