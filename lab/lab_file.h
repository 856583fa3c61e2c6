// Reading a lab file (TOML) into a Lab. A file is taken whole or refused
// whole: the first fault found is reported with the file, the line and the
// key it concerns.
#pragma once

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

// Read and parse the file at path (a path of this machine, not of the sandbox).
bool load_lab_file(const std::string& path, Lab* out, LabError* err);

}  // namespace lab
