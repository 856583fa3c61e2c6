// A program that misuses a control device in one of the ways kiv-lab-run
// must refuse rather than answer, chosen by its argument:
//   unknown    a request no driver knows
//   layout     a board-memory record with its length where the other word
//              size puts it (a field at the wrong offset)
//   unreadable a board-count record at an address the program cannot read
//   read       a read of a control device
//   good       a board count, as the contract asks it: exit 0 when it answers
// and the same for a direct-port terminal device of the default lab:
//   tty-request  a terminal request the lab's device does not answer
//   tty-readv    a call the lab's device does not answer
//   tty-good     the device as a terminal of the kernel's, set raw, with a
//                pattern through the loopback plug of its channel 4
// and:
//   signals      lab paths looked at under a storm of signals whose handler
//                has no SA_RESTART: exit 0 when no look was cut short
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The default lab's direct-port board is adapter 0 to a program that
// has not opened the other drivers' nodes.
int open_tty(const char* path) {
    int fd = ::open(path, O_RDWR | O_NOCTTY);
    if (fd < 0) std::perror(path);
    return fd;
}

int tty_good() {
    int fd = open_tty("/dev/wty/n04s");
    if (fd < 0) return 2;
    // A terminal of the kernel's: its name is a pseudo-terminal's.
    const char* name = ::ttyname(fd);
    if (!::isatty(fd) || !name || std::strncmp(name, "/dev/pts/", 9) != 0) {
        std::printf("not a terminal of the kernel's: %s\n", name ? name : "(no name)");
        return 1;
    }
    termios t;
    if (::tcgetattr(fd, &t) != 0) return 1;
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 10;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        std::perror("tcsetattr");
        return 1;
    }
    termios back;
    if (::tcgetattr(fd, &back) != 0 || back.c_cc[VTIME] != 10 || (back.c_lflag & ICANON)) {
        std::printf("the settings did not stay\n");
        return 1;
    }
    const char pattern[] = "0123456789abcdef";
    if (::write(fd, pattern, 16) != 16) return 1;
    // Each read waits at most a second for what the plug gives back.
    char got[32] = {};
    std::size_t n = 0;
    for (int i = 0; i < 20 && n < 16; ++i) {
        ssize_t r = ::read(fd, got + n, sizeof got - 1 - n);
        if (r < 0) return 1;
        n += static_cast<std::size_t>(r);
    }
    std::printf("%zu bytes back: %s\n", n, got);
    return n == 16 && std::memcmp(got, pattern, 16) == 0 ? 0 : 1;
}

void noted(int) {}

// An access never ends with EINTR on a real host: under the supervisor a
// signal could cut one short on its way there.
int signals() {
    struct sigaction sa {};
    sa.sa_handler = noted;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ::sigaction(SIGWINCH, &sa, nullptr);
    pid_t me = ::getpid();
    pid_t sender = ::fork();
    if (sender < 0) return 2;
    if (sender == 0) {
        for (;;) {
            ::kill(me, SIGWINCH);
            ::usleep(100);
        }
    }
    int cut = 0;
    for (int i = 0; i < 20000; ++i)
        if (::access("/etc/vexa", F_OK) != 0 && errno == EINTR) ++cut;
    ::kill(sender, SIGKILL);
    ::waitpid(sender, nullptr, 0);
    std::printf("%d of 20000 cut short\n", cut);
    return cut == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    if (std::strcmp(argv[1], "tty-request") == 0) {
        int fd = open_tty("/dev/wty/n01s");
        int bits = 0;
        return fd >= 0 && ::ioctl(fd, TIOCMGET, &bits) == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[1], "tty-readv") == 0) {
        int fd = open_tty("/dev/wty/n01s");
        char buf[4];
        iovec v{buf, sizeof buf};
        return fd >= 0 && ::readv(fd, &v, 1) >= 0 ? 0 : 1;
    }
    if (std::strcmp(argv[1], "tty-good") == 0) return tty_good();
    if (std::strcmp(argv[1], "signals") == 0) return signals();
    int fd = ::open("/dev/welk_kiv_0", O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        std::perror("/dev/welk_kiv_0");
        return 2;
    }
    unsigned char rec[256] = {};
    if (std::strcmp(argv[1], "unknown") == 0) return ::ioctl(fd, 0x64F7, rec) == 0 ? 0 : 1;
    if (std::strcmp(argv[1], "layout") == 0) {
        // A read of 4 bytes at 0xC02C in the board-memory record of the other
        // word size (a 32-bit host's: address at 4, length at 8, data from
        // 10; a 64-bit host's: 8, 16 and 18), its data bytes as a buffer
        // left them.
        bool wide = sizeof(long) == 8;
        std::size_t address_at = wide ? 4 : 8, length_at = wide ? 8 : 16, data_at = wide ? 10 : 18;
        std::memset(rec + data_at, 0xAB, 128);
        rec[0] = 1;
        std::uint32_t address = 0xC02C;
        std::uint16_t len = 4;
        std::memcpy(rec + address_at, &address, 4);
        std::memcpy(rec + length_at, &len, 2);
        return ::ioctl(fd, 0x6562, rec) == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[1], "unreadable") == 0)
        return ::ioctl(fd, 0x64F8, reinterpret_cast<void*>(16)) == 0 ? 0 : 1;
    if (std::strcmp(argv[1], "read") == 0) return ::read(fd, rec, 1) >= 0 ? 0 : 1;
    if (std::strcmp(argv[1], "good") == 0) {
        if (::ioctl(fd, 0x64F8, rec) != 0) return 1;
        std::int32_t count;
        std::memcpy(&count, rec, 4);
        std::printf("%d\n", count);
        return 0;
    }
    return 2;
}
