// Helpers of the real host that the simulated host also uses for the real
// files of its sandbox.
#pragma once

#include <cstdio>

#include "platform/host.h"

namespace host {

int posix_open_flags(unsigned flags);
long posix_writev(int fd, const IoVec* iov, int count);
std::FILE* posix_fopen(const char* path, const char* mode);

}  // namespace host
