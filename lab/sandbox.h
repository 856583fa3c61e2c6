// The sandbox: a directory that stands for the root of the simulated host.
// Every absolute path the program names lives under it as a real file.
#pragma once

#include <string>

namespace lab {

class Sandbox {
public:
    Sandbox() = default;
    explicit Sandbox(std::string root);

    const std::string& root() const { return root_; }

    // "/tmp/kivlog" -> "<root>/tmp/kivlog". "." and ".." are folded first
    // and never climb above the root. A relative path stays as it is.
    std::string resolve(const std::string& path) const;

    // Create the root (with its parents) and the directories a run needs:
    // tmp, etc/vexa/text/info and lab. False with errno set on failure.
    bool prepare() const;

    // Where the journal of driver requests goes.
    std::string journal_path() const { return root_ + "/lab/journal"; }

private:
    std::string root_;
};

// mkdir -p; false with errno set when a part cannot be made.
bool make_dirs(const std::string& path);

}  // namespace lab
