// The drivers' requests and records as bytes, in each word size, written from
// the drivers' contract rather than taken from the program's own headers: the
// supervisor reads a program's record at these offsets, so a program whose
// record puts a field elsewhere is caught instead of answered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wire {

// The requests on a control device, each one ioctl with a record.
constexpr unsigned long kBoardCount = 0x64F8;   // driver description, 32 bytes
constexpr unsigned long kDescribe = 0x64F9;     // board description, 32 bytes
constexpr unsigned long kPortInfo = 0x64FA;     // port information, 64 bytes
constexpr unsigned long kBoardMemory = 0x6562;  // board memory, 140 or 152 bytes

enum class Word { w32, w64 };

// The word size of this process.
constexpr Word kNative = sizeof(unsigned long) == 8 ? Word::w64 : Word::w32;

// The board-memory record: command, board and concentrator bytes, then the
// address as a native unsigned long at its natural alignment, the 16-bit
// length after it, and 128 data bytes.
struct MemoryLayout {
    std::size_t size, address, address_width, length, data;
};
constexpr MemoryLayout memory_layout(Word w) {
    return w == Word::w64 ? MemoryLayout{152, 8, 8, 16, 18} : MemoryLayout{140, 4, 4, 8, 10};
}
constexpr std::size_t kMemoryCommand = 0, kMemoryBoard = 1, kMemoryConc = 2;
constexpr int kMemoryRead = 1, kMemoryWrite = 2;
constexpr std::size_t kMemoryMax = 128;

// The bytes a request's record takes in word size w; 0 for a request that
// is none of the four.
constexpr std::size_t record_size(unsigned long request, Word w) {
    switch (request) {
        case kBoardCount:
        case kDescribe:
            return 32;
        case kPortInfo:
            return 64;
        case kBoardMemory:
            return memory_layout(w).size;
        default:
            return 0;
    }
}

inline std::uint64_t get(const unsigned char* p, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = width; i-- > 0;) v = v << 8 | p[i];
    return v;
}
inline void put(unsigned char* p, std::size_t width, std::uint64_t v) {
    for (std::size_t i = 0; i < width; ++i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}

// A board-memory record's fields as the contract reads them.
struct Memory {
    int command = 0, board = 0, conc = 0;
    std::uint64_t address = 0;
    unsigned length = 0;
    unsigned char data[kMemoryMax] = {};
};
inline Memory read_memory(const unsigned char* rec, Word w) {
    MemoryLayout l = memory_layout(w);
    Memory m;
    m.command = rec[kMemoryCommand];
    m.board = rec[kMemoryBoard];
    m.conc = rec[kMemoryConc];
    m.address = get(rec + l.address, l.address_width);
    m.length = static_cast<unsigned>(get(rec + l.length, 2));
    std::memcpy(m.data, rec + l.data, kMemoryMax);
    return m;
}
inline void write_memory(const Memory& m, unsigned char* rec, Word w) {
    MemoryLayout l = memory_layout(w);
    rec[kMemoryCommand] = static_cast<unsigned char>(m.command);
    rec[kMemoryBoard] = static_cast<unsigned char>(m.board);
    rec[kMemoryConc] = static_cast<unsigned char>(m.conc);
    put(rec + l.address, l.address_width, m.address);
    put(rec + l.length, 2, m.length);
    std::memcpy(rec + l.data, m.data, kMemoryMax);
}

}  // namespace wire
