#include "platform/libproc_answer.h"

#include <cerrno>

namespace corvane::platform {

LibprocAnswer libprocAnswer(int returned, int error) {
  if (returned > 0) return LibprocAnswer::filled;
  if (error == 0) return LibprocAnswer::empty;
  if (error == ESRCH) return LibprocAnswer::gone;
  return LibprocAnswer::hidden;
}

}  // namespace corvane::platform
