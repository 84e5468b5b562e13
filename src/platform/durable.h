#pragma once

#include <string>

namespace corvane::platform {

// Makes what was written through `fd` reach stable storage. On macOS fsync
// only hands the data to the drive, which may keep it in its cache across a
// power loss; F_FULLFSYNC asks the drive to flush, and fsync remains where a
// file system refuses that. False (errno set) on failure.
bool syncToStorage(int fd);

// Makes the entries of directory `dir` durable: a rename into it or an
// unlink from it survives a power loss once this returns true.
bool syncDirectory(const std::string& dir);

}  // namespace corvane::platform
