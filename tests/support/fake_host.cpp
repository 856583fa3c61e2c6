#include "fake_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/posix_flags.h"

FakeHost::FakeHost() {
    char tmpl[] = "/tmp/kiv-unit.XXXXXX";
    root = mkdtemp(tmpl);
    std::string tmp = root + "/tmp";
    mkdir(tmp.c_str(), 0755);
    set_uname("SunOS", "5.10", "Generic");
}

FakeHost::~FakeHost() {
    std::system(("rm -rf '" + root + "'").c_str());
}

void FakeHost::set_uname(const char* sys, const char* rel, const char* ver) {
    std::memset(&u, 0, sizeof u);
    std::strcpy(u.sysname, sys);
    std::strcpy(u.release, rel);
    std::strcpy(u.version, ver);
}

std::string FakeHost::path(const char* p) const {
    return p[0] == '/' ? root + p : p;
}

int FakeHost::uname(host::Uname* out) {
    *out = u;
    return 0;
}

int FakeHost::open(const char* p, unsigned f, unsigned m) {
    return ::open(path(p).c_str(), host::posix_open_flags(f), m);
}

int FakeHost::close(int fd) {
    return ::close(fd);
}

long FakeHost::read(int fd, void* b, std::size_t n) {
    return ::read(fd, b, n);
}

long FakeHost::write(int fd, const void* b, std::size_t n) {
    return ::write(fd, b, n);
}

long FakeHost::writev(int fd, const host::IoVec* v, int n) {
    return host::posix_writev(fd, v, n);
}

int FakeHost::ioctl(int fd, unsigned long req, void* arg) {
    return on_ioctl ? on_ioctl(fd, req, arg) : -1;
}

int FakeHost::access(const char* p, int m) {
    return ::access(path(p).c_str(), m);
}

int FakeHost::remove(const char* p) {
    return ::remove(path(p).c_str());
}

std::FILE* FakeHost::fopen(const char* p, const char* m) {
    return host::posix_fopen(path(p).c_str(), m);
}

int FakeHost::fclose(std::FILE* f) {
    return std::fclose(f);
}
