/*
 * Maps absolute paths of the simulated host to real files below one root directory, and makes the
 * directories a run starts with. Paths are folded as text, without looking at the disk.
 */
#include "sandbox.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace lab {

Sandbox::Sandbox(std::string root) : root_(std::move(root)) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::string Sandbox::resolve(const std::string& path) const {
    if (path.empty() || path[0] != '/') return path;
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            // With nothing left to drop, the step up is ignored: "/a/../../b" resolves to b
            // directly under the root.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out = root_;
    for (const std::string& p : parts) out += "/" + p;
    if (parts.empty()) out += "/";
    return out;
}

bool make_dirs(const std::string& path) {
    std::string sofar;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        sofar = path.substr(0, j);
        if (!sofar.empty() && ::mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST) return false;
        i = j + 1;
    }
    struct stat st;
    // mkdir also reports EEXIST for a plain file, so this check is what tells that the whole path
    // is a directory.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Sandbox::prepare() const {
    return make_dirs(root_) && make_dirs(root_ + "/tmp") &&
           make_dirs(root_ + "/etc/vexa/text/info") && make_dirs(root_ + "/lab");
}

}  // namespace lab
