// The modes without a screen: a report of the adapters, of one adapter, of a
// port or of the host-link counters, and the metrics for a
// collector. They make the screens' own requests through the screens' own
// decoders, need no terminal and start no curses: they run from cron, a
// systemd unit or a pipe.
#pragma once

#include <cstdio>
#include <string>

enum class ReportMode { none, list, show, port, counters, metrics, loopback, help, version };

// The most cycles one loopback run takes.
constexpr int REPORT_MAX_CYCLES = 1000000;

// What the long options asked for.
struct ReportRequest {
    ReportMode mode = ReportMode::none;
    std::string target;  // ADAPTER, PORT or FILE of the mode
    bool json = false;   // one JSON document instead of text
    int count = 1;       // --loopback: the cycles
    std::string with;    // --loopback on a modem's port: the second modem's port
    // --metrics: every series, not only those an alert needs
    bool all_series = false;
};

// The exit statuses of the modes.
constexpr int REPORT_OK = 0;            // everything asked about is OK
constexpr int REPORT_BAD_USAGE = 1;     // a bad command line, or it names what is not there
constexpr int REPORT_NOT_OK = 3;        // read, and something is not OK
constexpr int REPORT_NO_DRIVERS = 255;  // the drivers cannot be reached
// The report (or the metrics file) cannot be written. The same status as
// REPORT_NO_DRIVERS, as the manual gives it: the reason on standard error
// tells them apart.
constexpr int REPORT_NOT_WRITTEN = 255;

// Runs the mode; the exit status. program is the name the program was run by.
int run_report(const ReportRequest& request, const char* program);
// The synopsis of both forms of the command line.
void report_usage(std::FILE* f, const char* program);
