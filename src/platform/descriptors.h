#pragma once

namespace corvane::platform {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// nothing the process opens later (the listening socket, a pipe) can take one
// of those numbers and reach a child as its standard input or output. Must
// run before anything else opens a descriptor. False if a descriptor could
// not be filled; the process must not go on then.
bool openStandardDescriptors();

}  // namespace corvane::platform
