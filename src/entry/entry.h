// Program entry: start-up checks, options, version string, the start and
// the end of the screens; the top of the program's layers.
#pragma once

#include "report/capture.h"
#include "report/report.h"
#include "settings/settings.h"

// The whole life of the program; never returns.
[[noreturn]] int kiv_main(int argc, char** argv);

// What the long options asked for: a mode without a screen, or none.
extern ReportRequest report_request;

// Start-up steps, callable one by one for tests.
int parse_options(int argc, char** argv);  // 0, or the exit status to end with
void check_svr3();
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
