// Helpers of the real host that the simulated host also uses for the real
// files of its sandbox.
#pragma once

#include <cstdio>
#include <string>

#include "platform/host.h"

namespace host {

int posix_open_flags(unsigned flags);
long posix_writev(int fd, const IoVec* iov, int count);
// fopen on this machine's files; for writing (or appending) without
// following a link at the name, and refusing, with *why set, a file that is
// not the running user's or root's or that has more names than this one.
// Written anew, the stream is a new file that took the name; appended to,
// the file that still had the name after the check.
std::FILE* posix_fopen(const char* path, const char* mode, std::string* why = nullptr);

// Host::replace_file on this machine's files; without replace,
// Host::create_file.
int posix_replace_file(const char* path, const void* data, std::size_t len, unsigned mode,
                       bool replace = true);

}  // namespace host
