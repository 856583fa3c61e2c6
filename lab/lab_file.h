// Reading a lab file (TOML) into a Lab. A file is taken whole or refused
// whole: the first fault found is reported with the file, the line and the
// key it concerns.
#pragma once

#include <cstdint>
#include <string>

#include "lab_model.h"

namespace lab {

struct LabError {
    std::string file;     // the name the file was given by
    int line = 0;         // 1-based; 0 when no line applies (unreadable file)
    std::string key;      // "board[1].state"; empty for a syntax error
    std::string message;  // "300 is out of range 0..255"

    // "lab.toml:12: board[1].state: 300 is out of range 0..255"
    std::string text() const;
};

// Parse lab text; file_name is only used in messages.
bool parse_lab(const std::string& text, const std::string& file_name, Lab* out, LabError* err);

// The whole text of the lab file at path (a path of this machine, not of the
// sandbox); anything but a regular file is refused (a fifo is not waited
// on, a device such as /dev/zero not read), and so is a file larger than
// this: a lab is a few kilobytes.
constexpr long kMaxLabFileBytes = 4L * 1024 * 1024;
bool read_lab_text(const std::string& path, std::string* text, LabError* err);

// Read and parse the file at path.
bool load_lab_file(const std::string& path, Lab* out, LabError* err);

// What tells a changed lab file from the one read before: its identity, size
// and modification time. An editor that writes a new file and renames it over
// the old one changes the identity even within the same clock tick.
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;

    bool operator==(const FileStamp& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               mtime_ns == o.mtime_ns;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

// The stamp of the file at path now; exists is false when it cannot be seen.
FileStamp stamp_file(const std::string& path);

}  // namespace lab
