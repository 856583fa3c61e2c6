// The modes without a screen: the control devices opened as the screens
// open them, one identify pass, the mode's own requests, and an exit status
// a script can act on.
#include "report/report.h"

#include <cstdio>

#include "driver/driver.h"
#include "platform/host.h"
#include "report/output.h"
#include "report/records.h"
#include "settings/settings.h"

namespace {

const char* const kSynopsis =
    "usage: %1$s [-f logfile | -l logfile] [-d] [-m] [-r] [-?]\n"
    "       %1$s [-d] --list [--json]\n"
    "       %1$s [-d] --show ADAPTER [--json]\n"
    "       %1$s [-d] --port PORT [--json]\n"
    "       %1$s [-d] --counters ADAPTER [--json]\n"
    "       %1$s [-d] --metrics FILE [--all-series]\n"
    "       %1$s [-d] --loopback PORT [--with PORT] [--count N] [--json]\n"
    "       %1$s [-d] --capture-lab FILE [--with-data] [--force]\n"
    "       %1$s [-d] --watch [ADAPTER] [--interval SECONDS] [--json] [--exec PROGRAM]\n"
    "             [--syslog]\n"
    "       %1$s [-d] --check [ADAPTER] [--warning RANGE] [--critical RANGE]\n"
    "       %1$s --help | --version\n"
    "\n"
    "Without a long option the screens start (-f, -l: the log file of saved screens;\n"
    "-d: the debug trace /tmp/kivdebug; -m: no legend; -r: the channel screen offers\n"
    "the port reset; -?: the short usage line, status 1). With one, no screen starts\n"
    "and no terminal is needed:\n"
    "  --list             every adapter as the identify screen shows it\n"
    "  --show ADAPTER     an adapter's lines, concentrators or modules\n"
    "  --port PORT        a port as the channel screen shows it\n"
    "  --counters ADAPTER the host-link counters of a K/M or RTK/M adapter\n"
    "  --metrics FILE     the states and counters for the node exporter's textfile\n"
    "                     collector, written whole (mode 0644): of a port its up\n"
    "                     state, carrier, CTS and DSR (--all-series: every signal\n"
    "                     and the buffers' fill too)\n"
    "  --loopback PORT    N cycles (--count, 1 by default) of the port's loopback\n"
    "                     test, as the channel screen's T runs it: a line per cycle,\n"
    "                     then the passes and failures; a modem's port calls the\n"
    "                     modem of --with PORT on its concentrator\n"
    "  --capture-lab FILE this host as a lab file of kiv-sim (mode 0600; --with-data:\n"
    "                     the buffers' bytes too; --force: over an existing FILE)\n"
    "  --json             one JSON document instead of text, written whatever the\n"
    "                     status but 1 (\"ok\" and \"reason\" say what is not OK)\n"
    "  --watch [ADAPTER]  every port read each interval (1 s), a line for each change\n"
    "                     after the first pass (--json: a JSON object a line;\n"
    "                     --exec: PROGRAM run for each, KIV_EVENT_* in its\n"
    "                     environment; --syslog: a record each), until a signal\n"
    "                     ends it with 128 + the signal\n"
    "  --check [ADAPTER]  a monitoring plugin's check: KIV OK, WARNING, CRITICAL or\n"
    "                     UNKNOWN with performance data, status 0, 1, 2 or 3;\n"
    "                     --warning, --critical: host-link errors a second\n"
    "PORT is ADAPTER:LINE:CONCENTRATOR:CHANNEL on an adapter with lines or modules\n"
    "(the module as the concentrator of line 1), ADAPTER:CHANNEL on one without;\n"
    "numbers count from 1.\n"
    "Exit status: 0 all is OK; 3 read, and something is not OK (a cycle failed);\n"
    "1 a bad command line; 255 the drivers cannot be reached or the output cannot\n"
    "be written; 128 + the signal for a loopback run ended by one (after its tally).\n"
    "Long options may be shortened to a unique prefix; scripts should spell them out.\n";

}  // namespace

void report_usage(std::FILE* f, const char* program) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::fprintf(f, kSynopsis, program);
#pragma GCC diagnostic pop
    std::fflush(f);
}

int run_report(const ReportRequest& r, const char* program) {
    if (r.mode == ReportMode::help) {
        report_usage(stdout, program);
        return std::ferror(stdout) ? REPORT_NOT_WRITTEN : REPORT_OK;
    }
    if (r.mode == ReportMode::version) {
        std::string text = std::string("Vexa Linewright version ") + VERSION + "\n";
        return put_out(text, program) ? REPORT_OK : REPORT_NOT_WRITTEN;
    }
    // A report printed with descriptor 1 closed would go to the first
    // control device opened, which takes that number.
    if (r.mode != ReportMode::metrics && !host::current().standard_output_open()) {
        std::fprintf(stderr, "%s: standard output is closed: no report\n", program);
        return REPORT_NOT_WRITTEN;
    }
    // A document's mode: a run with --json writes one whatever stops it.
    const char* mode = r.mode == ReportMode::list       ? "list"
                       : r.mode == ReportMode::show     ? "show"
                       : r.mode == ReportMode::port     ? "port"
                       : r.mode == ReportMode::counters ? "counters"
                                                        : "loopback";
    // The download device is the screens' condition too: without it they
    // show their box and end.
    if (Open_Devs() != 0) {
        const int status = refuse(mode, r.json, REPORT_NO_DRIVERS,
                                  "cannot open the download device (/dev/welk_kiv_0 to "
                                  "/dev/welk_kiv_7): the Vexa drivers are not loaded, or the "
                                  "host needs a reboot after installing them",
                                  program);
        if (r.mode == ReportMode::metrics) report_metrics_unread(r.target, -1, program);
        close_devs();
        trace_close();
        return status;
    }
    Inventory inv;
    take_inventory(&inv);
    int status;
    if (inv.counted == 0) {
        status = refuse(mode, r.json, REPORT_NO_DRIVERS,
                        "The drivers installed DO NOT support KIV.", program);
        if (r.mode == ReportMode::metrics) report_metrics_unread(r.target, 0, program);
    } else {
        switch (r.mode) {
            case ReportMode::list:
                status = report_list(inv, r.json, program);
                break;
            case ReportMode::show:
                status = report_show(inv, r.target, r.json, program);
                break;
            case ReportMode::port:
                status = report_port(inv, r.target, r.json, program);
                break;
            case ReportMode::counters:
                status = report_counters(inv, r.target, r.json, program);
                break;
            case ReportMode::metrics:
                status = report_metrics(inv, r.target, r.all_series, program);
                break;
            case ReportMode::loopback:
                status = report_loopback(inv, r, program);
                break;
            default:
                status = REPORT_BAD_USAGE;
                break;
        }
    }
    close_devs();
    trace_close();
    return status;
}
