#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "common/protocol.h"
#include "status_table.h"

namespace corvane::proxyctl {

// The port that the switched services point at: of the enabled services'
// proxy kinds that are on at 127.0.0.1, the port most of them name (at a
// tie, the first seen). Nothing when none is at 127.0.0.1.
std::optional<std::uint16_t> switchedPort(const LiveSettings& live);

// What the helper serving `owner` switches to (its "target" answer); nothing
// when it cannot be asked or gives no such answer.
std::optional<protocol::Target> askTarget(uid_t owner);

}  // namespace corvane::proxyctl
