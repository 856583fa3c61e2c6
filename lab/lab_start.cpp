#include "lab_start.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "default_lab.h"
#include "help_pages.h"
#include "lab_file.h"
#include "modems.h"
#include "sandbox.h"

namespace lab {

namespace {

// The sandbox made for this run when none was named; removed when the
// run ends.
char made_root[4096];

void remove_sandbox() {
    std::error_code ec;  // what cannot be removed stays; the exit goes on
    std::filesystem::remove_all(made_root, ec);
}

[[noreturn]] void refuse(const char* who, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", who, why.c_str());
    std::exit(kLabRefused);
}

std::string sandbox_root(const char* who) {
    const char* named = std::getenv("KIV_SIM_ROOT");
    if (named && *named) return named;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string pattern = base + "/kiv-sim.XXXXXX";
    if (pattern.size() >= sizeof made_root) return "";
    std::strcpy(made_root, pattern.c_str());
    if (!::mkdtemp(made_root))
        refuse(who, pattern + ": cannot make the sandbox: " + std::strerror(errno));
    std::atexit(remove_sandbox);
    return made_root;
}

}  // namespace

SimHost* start_lab(const char* who, const char* file) {
    int speedup = 1;
    const char* speedup_text = std::getenv("KIV_SIM_SPEEDUP");
    if (!parse_speedup(speedup_text, &speedup))
        refuse(who, std::string("KIV_SIM_SPEEDUP=") + speedup_text +
                        ": expected a whole number from 1 to " +
                        std::to_string(SimHost::kMaxSpeedup));
    Faults faults;
    std::string why;
    if (!faults.from_environment(&why)) refuse(who, why);
    Lab lab;
    FileStamp stamp;
    if (!file) file = std::getenv("KIV_LAB");
    if (file && *file) {
        stamp = stamp_file(file);
        LabError err;
        if (!load_lab_file(file, &lab, &err)) refuse(who, err.text());
    } else {
        lab = default_lab();
    }

    std::string root = sandbox_root(who);
    if (root.empty()) refuse(who, "the temporary directory's name is too long");
    Sandbox sandbox(root);
    if (!sandbox.prepare())
        refuse(who, root + ": cannot make the sandbox: " + std::strerror(errno));
    if (place_help_pages(sandbox.root()) < 0)
        refuse(who, sandbox.root() + ": cannot place the help pages: " + std::strerror(errno));
    if (place_modem_files(sandbox) < 0)
        refuse(who, sandbox.root() +
                        ": cannot place the demonstration modem files: " + std::strerror(errno));
    auto* sim = new SimHost(std::move(lab), sandbox);
    if (!sim->ready())
        refuse(who, sandbox.journal_path() + ": cannot start the journal: " + std::strerror(errno));
    if (file && *file) sim->watch_lab_file(file, stamp);
    sim->set_speedup(speedup);
    sim->faults() = faults;
    return sim;
}

}  // namespace lab
