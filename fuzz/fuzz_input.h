// Reading a fuzz input in pieces: what is missing at the end reads as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : p_(data), n_(size) {}

    uint8_t byte() { return n_ ? (--n_, *p_++) : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
    uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
    // n bytes into out; the missing ones 0.
    void bytes(uint8_t* out, size_t n) {
        size_t k = n < n_ ? n : n_;
        std::memcpy(out, p_, k);
        std::memset(out + k, 0, n - k);
        p_ += k;
        n_ -= k;
    }
    // The bytes up to the next `end` (taken, not kept), or all that is left.
    std::string until(char end) {
        const void* at = std::memchr(p_, end, n_);
        size_t k = at ? static_cast<size_t>(static_cast<const uint8_t*>(at) - p_) : n_;
        std::string s(reinterpret_cast<const char*>(p_), k);
        p_ += k;
        n_ -= k;
        if (at) byte();
        return s;
    }
    std::string rest() {
        std::string s(reinterpret_cast<const char*>(p_), n_);
        p_ += n_;
        n_ = 0;
        return s;
    }
    size_t left() const { return n_; }

private:
    const uint8_t* p_;
    size_t n_;
};
