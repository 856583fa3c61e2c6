/*
 * Answers two shell commands without running a shell, and finds or supplies the major number of
 * quib. shell_output compares a command with two fixed shapes, cuts the path out and has awk_quib
 * or list_images build the output from the files. quib_major uses the same awk_quib on the host's
 * table before it turns to /proc/devices. Paths go through Sandbox::resolve, so the files used are
 * those of the simulated host.
 */
#include "shell.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace lab {

namespace {

const char* const kAwkQuib = "awk '/quib / { print $NF }' ";
const char* const kListPrefix = "cd ";
const char* const kListSuffix = " 2>/dev/null;ls *.flrom 2>/dev/null";

// awk's $NF: the last blank-separated field of the line.
std::string last_field(const std::string& line) {
    std::istringstream in(line);
    std::string field, last;
    while (in >> field) last = field;
    return last;
}

// What awk prints: the last field of every line that holds "quib ".
std::string awk_quib(const Sandbox& sb, const std::string& table) {
    std::ifstream in(sb.resolve(table));
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.find("quib ") != std::string::npos) out += last_field(line) + "\n";
    return out;
}

// What ls prints for "*.flrom" in the directory: the matching names that do
// not begin with a dot, in byte order, one a line; nothing for a missing
// directory or no match.
std::string list_images(const Sandbox& sb, const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(sb.resolve(dir).c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 6 && n[0] != '.' && n.compare(n.size() - 6, 6, ".flrom") == 0)
                names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += n + "\n";
    return out;
}

bool starts(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool ends(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool shell_output(const Sandbox& sb, const std::string& command, std::string* out) {
    std::string awk = kAwkQuib;
    if (starts(command, awk)) {
        std::string table = command.substr(awk.size());
        // The path must be absolute and free of spaces; otherwise the command is refused and out
        // stays as it was.
        if (table.empty() || table[0] != '/' || table.find(' ') != std::string::npos) return false;
        *out = awk_quib(sb, table);
        return true;
    }
    std::string prefix = kListPrefix, suffix = kListSuffix;
    // The strict size check keeps prefix and suffix from overlapping and leaves at least one
    // character, which dir[0] below relies on.
    if (starts(command, prefix) && ends(command, suffix) &&
        command.size() > prefix.size() + suffix.size()) {
        std::string dir =
            command.substr(prefix.size(), command.size() - prefix.size() - suffix.size());
        if (dir[0] != '/' || dir.find_first_of(" ;|&$`'\"") != std::string::npos) return false;
        *out = list_images(sb, dir);
        return true;
    }
    return false;
}

int quib_major(const Sandbox& sb) {
    std::string out = awk_quib(sb, "/etc/name_to_major");
    int major = -1;
    // Of several lines the first number counts: "quib 182" gives 182. Text that does not begin
    // with a number falls through to /proc/devices.
    if (!out.empty() && std::sscanf(out.c_str(), "%d", &major) == 1) return major;
    std::ifstream in(sb.resolve("/proc/devices"));
    bool chars = false;
    for (std::string line; std::getline(in, line);) {
        if (starts(line, "Character devices:")) chars = true;
        // Block devices have major numbers of their own, so a quib listed there must not be taken.
        if (starts(line, "Block devices:")) chars = false;
        char name[64];
        if (chars && std::sscanf(line.c_str(), "%d %63s", &major, name) == 2 &&
            std::string(name) == "quib")
            return major;
    }
    return -1;
}

const char* const kNameToMajor =
    "zent 180\n"
    "mirk 181\n"
    "quib 182\n"
    "vorl 183\n"
    "welk 184\n";

bool place_name_to_major(const Sandbox& sb) {
    std::string path = sb.resolve("/etc/name_to_major");
    struct stat st;
    // lstat does not follow links, so even a dangling link at the path counts as present and is
    // left alone.
    if (::lstat(path.c_str(), &st) == 0) return true;
    std::FILE* f = std::fopen(path.c_str(), "wx");
    if (!f) return false;
    bool ok = std::fputs(kNameToMajor, f) >= 0;
    // fclose comes first so that the file is closed even after a failed fputs; its result counts
    // because buffered text may fail to be written only then.
    return std::fclose(f) == 0 && ok;
}

}  // namespace lab
