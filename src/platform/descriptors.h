#pragma once

namespace corvane::platform {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// nothing the process opens later (the listening socket, a pipe) can take one
// of those numbers and reach a child as its standard input or output. Must
// run before anything else opens a descriptor. False if a descriptor could
// not be filled; the process must not go on then.
bool openStandardDescriptors();

// Sets close-on-exec on a descriptor just made, where the system offers no
// flag to make it so at once. The helper and the client are single-threaded,
// so no fork can slip in between. False (errno set) on failure.
bool markCloseOnExec(int fd);

// Sets or clears O_NONBLOCK. False (errno set) on failure.
bool setNonBlocking(int fd, bool on);

// The directory that lists this process's open descriptors by number.
const char* openDescriptorDirectory();

}  // namespace corvane::platform
