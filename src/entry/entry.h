// Program entry: start-up checks, options, version string, debug trace.
#pragma once

#include <cstdio>

#include "platform/host.h"

// Process-wide settings of the command line and the host test.
extern char logfile[256];   // where screens are saved
extern int debug;           // non-zero while the trace is written
extern std::FILE* dfp;      // the trace "/tmp/kivdebug"
extern int copyright_msg;   // non-zero: show the legend at start
extern int resetport;       // non-zero: the channel screen offers the port reset
extern host::Uname os_info;
extern int ISSVR3;          // 1 on a System V release 3.2 host
extern const char* rev_info;
extern int FeatureRelease;
extern int feature_level;
extern char VERSION[10];

// The whole life of the program; never returns.
[[noreturn]] int kiv_main(int argc, char** argv);

// Start-up steps, callable one by one for tests.
int parse_options(int argc, char** argv);  // 0, or the exit status to end with
void check_svr3();
void release_number();
[[noreturn]] void usage();

// printf-style trace line, written only while debug is set.
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void trace_flush();

// Put every global of every subsystem back to its start-up value.
void entry_reset();
void kiv_reset_all();
