// A host for unit tests of the entry: a chosen user id and uname, and
// files kept under a temporary directory.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/host.h"
#include "platform/posix_flags.h"

// Runs file calls on the real system, but with absolute paths moved under a fresh directory that
// the destructor deletes. open, access, remove and fopen send their path through path(), while
// calls on a descriptor or stream go straight on, since the opening call already settled the file.
// Pipes, device nodes and the window size report failure, and sleep and time return 0 at once, so
// a test needs no devices and does not wait. uid, set_uname and on_ioctl are to be set before the
// tested code asks.
class FakeHost : public host::Host {
public:
    FakeHost() {
        char tmpl[] = "/tmp/kiv-unit.XXXXXX";
        root = mkdtemp(tmpl);
        std::string tmp = root + "/tmp";
        // Opening /tmp/x does not create its directory, so the copy of /tmp must exist beforehand.
        mkdir(tmp.c_str(), 0755);
        set_uname("SunOS", "5.10", "Generic");
    }
    ~FakeHost() override { std::system(("rm -rf '" + root + "'").c_str()); }

    void set_uname(const char* sys, const char* rel, const char* ver) {
        std::memset(&u, 0, sizeof u);
        std::strcpy(u.sysname, sys);
        std::strcpy(u.release, rel);
        std::strcpy(u.version, ver);
    }
    // Only absolute paths move: /tmp/x gains the root in front, x stays relative to the working
    // directory.
    std::string path(const char* p) const { return p[0] == '/' ? root + p : p; }

    int getuid() override { return uid; }
    int uname(host::Uname* out) override {
        *out = u;
        return 0;
    }
    int open(const char* p, unsigned f, unsigned m) override {
        return ::open(path(p).c_str(), host::posix_open_flags(f), m);
    }
    int close(int fd) override { return ::close(fd); }
    long read(int fd, void* b, std::size_t n) override { return ::read(fd, b, n); }
    long write(int fd, const void* b, std::size_t n) override { return ::write(fd, b, n); }
    long writev(int fd, const host::IoVec* v, int n) override {
        return host::posix_writev(fd, v, n);
    }
    int ioctl(int fd, unsigned long req, void* arg) override {
        // With no handler set, a request fails with -1.
        return on_ioctl ? on_ioctl(fd, req, arg) : -1;
    }
    int access(const char* p, int m) override { return ::access(path(p).c_str(), m); }
    int remove(const char* p) override { return ::remove(path(p).c_str()); }
    int mknod(const char*, unsigned, unsigned long) override { return -1; }
    unsigned long makedev(unsigned, unsigned) override { return 0; }
    std::FILE* fopen(const char* p, const char* m) override {
        return host::posix_fopen(path(p).c_str(), m);
    }
    int fclose(std::FILE* f) override { return std::fclose(f); }
    std::FILE* popen(const char*, const char*) override { return nullptr; }
    int pclose(std::FILE*) override { return -1; }
    unsigned sleep(unsigned) override { return 0; }
    std::time_t time() override { return 0; }
    void watch_window_size() override {}
    bool window_size_changed() override { return false; }
    int window_size(int*, int*) override { return -1; }

    std::string root;
    int uid = 0;
    std::function<int(int, unsigned long, void*)> on_ioctl;  // requests a test answers
    host::Uname u;
};
