// Program entry: start-up checks, options, version string, the start and
// the end of the screens; the top of the program's layers.
#pragma once

#include "fleet/fleet.h"
#include "report/capture.h"
#include "report/report.h"
#include "settings/settings.h"

// The whole life of the program; never returns.
[[noreturn]] int kiv_main(int argc, char** argv);

// --watch or --check: the fleet's modes, whose options follow them.
enum class FleetMode { none, watch, check };

// What the command line asked for: a mode without a screen, a capture, the
// watch or the check, or (none of them) the screens; the options of the
// screens set the settings.
struct CommandLine {
    int status = 0;          // 0 to go on, or the exit status to end with
    ReportRequest report;    // mode none: no report
    CaptureRequest capture;  // file "": no capture
    FleetMode fleet = FleetMode::none;
    WatchOptions watch;  // fleet watch: its options
    CheckOptions check;  // fleet check: its options
};

// Start-up steps, callable one by one for tests.
CommandLine parse_options(int argc, char** argv);
// Whether the command line asks for the check, read before anything else
// is: a check that cannot run answers as a monitoring engine's plugin.
bool asks_check(int argc, char** argv);
// The host test: the host's uname record, and ISSVR3 set from it.
host::Uname check_svr3();
// The version's trace line (VERSION itself is the build's).
void release_number();
[[noreturn]] void usage();
// The program's name without its directories, for messages.
const char* program_name(const char* argv0);

// After the options: the host test, the version, curses and the window set,
// the control devices, the legend and the header; the screens below the
// identify screen known to it, and the teardown of the devices set for the
// end of the screens.
void start_screens();

// Put every global of every subsystem back to its start-up value.
void kiv_reset_all();
