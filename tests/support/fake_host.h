// A host for the unit tests and the fuzz targets: a chosen user id and
// uname, files kept under a temporary directory, and the driver requests a
// test answers itself (on_ioctl).
#pragma once

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#include "platform/host.h"

class FakeHost : public host::Host {
public:
    FakeHost();
    ~FakeHost() override;

    void set_uname(const char* sys, const char* rel, const char* ver);
    // Where an absolute path of the program lies: under root.
    std::string path(const char* p) const;

    int getuid() override { return uid; }
    int uname(host::Uname* out) override;
    int open(const char* p, unsigned f, unsigned m) override;
    int close(int fd) override;
    long read(int fd, void* b, std::size_t n) override;
    long write(int fd, const void* b, std::size_t n) override;
    long writev(int fd, const host::IoVec* v, int n) override;
    int ioctl(int fd, unsigned long req, void* arg) override;
    int access(const char* p, int m) override;
    int remove(const char* p) override;
    int mknod(const char*, unsigned, unsigned long) override { return -1; }
    unsigned long makedev(unsigned, unsigned) override { return 0; }
    std::FILE* fopen(const char* p, const char* m) override;
    int fclose(std::FILE* f) override;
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
