// Linux has no notice of the Mac's network configuration: the watch stays
// without a descriptor and the daemon lists the services periodically.
#include "platform/network_change.h"

namespace corvane::platform {

NetworkChangeWatch::NetworkChangeWatch()
    : why_("this system sends no notice of network configuration changes") {}

bool NetworkChangeWatch::drain() {
  return false;
}

void NetworkChangeWatch::cancel() {}

}  // namespace corvane::platform
