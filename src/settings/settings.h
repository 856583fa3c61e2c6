// The process-wide settings of the command line and the host test, and the
// debug trace: the layer just above the host, read by every folder above it.
#pragma once

#include <cstdio>

#include "platform/host.h"

extern char logfile[256];  // where screens are saved
extern int debug;          // non-zero while the trace is written
extern std::FILE* dfp;     // the trace "/tmp/kivdebug"
extern int copyright_msg;  // non-zero: show the legend at start
extern int resetport;      // non-zero: the channel screen offers the port reset
extern int ISSVR3;         // 1 on a System V release 3.2 host (check_svr3)
// The build's own: the revision text and the feature release the version
// text is made from, the feature level (nothing changes it), and the
// version text made from them (2.4.1).
extern const char rev_info[];
extern const int FeatureRelease;
extern const int feature_level;
extern const char VERSION[10];
// The name the program was started under ("kiv", "kiv-sim"), which its
// messages begin with.
extern const char* invoked_as;

// printf-style trace line, written only while debug is set.
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void trace_flush();
// A group of the trace begins with its heading, "***** title *****".
void trace_heading(const char* title);
// A group of one text: the heading, the text, and the trace flushed.
void trace_group(const char* title, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The trace flushed and closed, debug off.
void trace_close();

// Every setting back to its start-up value, the trace closed.
void settings_reset();
