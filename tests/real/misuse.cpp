// A program that misuses a control device in one of the ways kiv-lab-run
// must refuse rather than answer, chosen by its argument:
//   unknown    a request no driver knows
//   layout     a board-memory record with its length where the other word
//              size puts it (a field at the wrong offset)
//   unreadable a board-count record at an address the program cannot read
//   read       a read of a control device
//   good       a board count, as the contract asks it: exit 0 when it answers
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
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
