// A loopback run without a screen: the port named as the other reports name
// it, the test the channel screen's T would choose on it, and that test's
// own cycle, count times; a line per cycle, then the tally. Its waits take
// an ending signal up at once: the steps the test registered put the port's
// settings or the modems back before the program ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "channel/channel.h"
#include "driver/driver.h"
#include "ending/ending.h"
#include "inventory/inventory.h"
#include "loopback/loopback.h"
#include "loopback/modem_loopback.h"
#include "platform/host.h"
#include "report/output.h"
#include "report/records.h"
#include "report/report.h"
#include "settings/settings.h"

namespace {

// The longest sleep between two looks for an ending signal.
constexpr unsigned kSliceMs = 250;
// Sleeps in a row that slept nothing: the host's sleep keeps failing, and
// the wait gives up rather than spin.
constexpr int kFruitless = 3;

// The run as it goes: what was asked, the cycles finished so far, and
// where its document stands. A signal ends the run from inside a cycle's
// wait, and the run's ending reads it from here. Made once as the program
// starts, where a failed allocation ends it as any other would.
struct Run {  // NOLINT(bugprone-exception-escape)
    const ReportRequest* request = nullptr;
    const char* program = "";
    const char* test = "";
    std::string port, with;
    bool modem = false, direct = false;
    bool set_up = true;
    std::string set_up_reason;
    LumoRun lumo;
    std::string reason;  // why the set-up or the cycle under way failed
    int passed = 0, failed = 0, finished = 0;
    int signal = 0;
    // --json: the document streams, a cycle at a time. head holds the
    // keys before the cycles; once its text is out, started is set.
    Json head;
    bool started = false;
};

Run run;

const char* const kCyclesMark = "\u0001cycles";

// The text of doc in two parts, around the value of its loopback's cycles.
void cut_document(const Json& doc, std::string* before, std::string* after) {
    const std::string text = json_text(doc);
    const std::string mark = "\"\\u0001cycles\"";
    const std::size_t at = text.find(mark);
    *before = text.substr(0, at);
    *after = text.substr(at + mark.size());
}

// The document's keys before the cycles, set once the set-up is over.
void begin_document() {
    const ReportRequest& r = *run.request;
    Json doc;
    doc["program"] = "kiv";
    doc["version"] = VERSION;
    doc["mode"] = "loopback";
    Json j;
    j["port"] = run.port;
    j["test"] = run.test;
    j["with"] = run.modem ? Json(run.with) : Json(nullptr);
    j["count"] = r.count;
    j["set_up"] = run.modem ? Json(run.set_up) : Json(nullptr);
    j["set_up_reason"] = run.set_up_reason.empty() ? Json(nullptr) : Json(run.set_up_reason);
    j["cycles"] = kCyclesMark;
    doc["loopback"] = j;
    run.head = doc;
}

// A cycle's element of the document, written at once: a long run holds
// none of them, and a reader sees each as it ends.
void put_cycle(int cycle, LbEnd end, const std::string& reason) {
    std::string text;
    if (!run.started) {
        std::string after;
        cut_document(run.head, &text, &after);
        text += "[\n";
        run.started = true;
    } else {
        text = ",\n";
    }
    Json c;
    c["cycle"] = cycle;
    c["result"] = end == LbEnd::passed ? "passed" : "failed";
    c["reason"] = reason.empty() ? Json(nullptr) : Json(reason);
    // The element as the whole document would indent it: three levels in.
    const std::string element = c.dump(2);
    text += "      ";
    for (char ch : element) {
        text += ch;
        if (ch == '\n') text += "      ";
    }
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// Why the run is not OK, each reason on its own (none when it is): the
// cycles that failed, which their lines show, first.
std::vector<std::string> run_why() {
    const ReportRequest& r = *run.request;
    std::vector<std::string> why;
    if (run.failed)
        why.push_back(run.port + ": " + std::to_string(run.failed) + " of " +
                      std::to_string(run.finished) + " cycles failed");
    if (run.signal)
        why.push_back(run.port + ": ended by signal " + std::to_string(run.signal) + " after " +
                      std::to_string(run.finished) + " of " + std::to_string(r.count) + " cycles");
    if (!run.set_up) why.push_back(run.port + ": the set-up failed: " + run.set_up_reason);
    if (!run.signal && run.finished < r.count)
        why.push_back(run.port +
                      ": the test cannot go on: " + std::to_string(r.count - run.finished) +
                      " of " + std::to_string(r.count) + " cycles not run");
    if (run.direct && !run.lumo.restored)
        why.push_back(run.port + ": the port's settings could not be put back");
    return why;
}

// The record of the run in the system log: the cycles asked, those that
// finished and those that passed, and how it ended.
void record_run() {
    const ReportRequest& r = *run.request;
    std::string what = std::string("action=loopback-test test=") + run.test + " port=" + run.port;
    if (run.modem) what += " with=" + run.with;
    what += " count=" + std::to_string(r.count) + " cycles=" + std::to_string(run.finished) +
            " passed=" + std::to_string(run.passed);
    const std::string ended = "signal-" + std::to_string(run.signal);
    const bool restored = !run.direct || run.lumo.restored;
    const bool passed = !run.signal && run.set_up && restored && run.passed == r.count;
    host::record(!passed, what.c_str(),
                 run.signal  ? ended.c_str()
                 : !restored ? "settings-not-restored"
                 : passed    ? "passed"
                             : "failed");
}

// The end of the run, however it ended: the tally (or the rest of the
// document), what went wrong on standard error, the record. The status.
int finish_run() {
    const ReportRequest& r = *run.request;
    const std::vector<std::string> reasons = run_why();
    std::string why;
    for (const std::string& w : reasons) add_reason(&why, w);
    bool written = true;
    if (r.json) {
        if (!run.started) begin_document();
        Json doc = run.head;
        Json& j = doc["loopback"];
        j["passed"] = run.passed;
        j["failed"] = run.failed;
        j["not_run"] = r.count - run.finished;
        j["signal"] = run.signal ? Json(run.signal) : Json(nullptr);
        j["settings_restored"] = run.direct ? Json(run.lumo.restored) : Json(nullptr);
        doc["ok"] = why.empty();
        doc["reason"] = why.empty() ? Json(nullptr) : Json(why);
        std::string before, after;
        cut_document(doc, &before, &after);
        const std::string text = run.started ? "\n    ]" + after : before + "[]" + after;
        written = put_out(text, run.program);
    } else {
        written = put_out(
            std::to_string(run.passed) + " passed, " + std::to_string(run.failed) + " failed\n",
            run.program);
    }
    for (std::size_t i = run.failed ? 1 : 0; i < reasons.size(); ++i)
        std::fprintf(stderr, "%s: %s\n", run.program, reasons[i].c_str());
    record_run();
    if (run.signal) return host::kSignalStatusBase + run.signal;
    if (!written) return REPORT_NOT_WRITTEN;
    return why.empty() ? REPORT_OK : REPORT_NOT_OK;
}

// The run ends here on a signal: the test's steps put back what it changed,
// the cycle under way is given up (it is not counted), and the run ends as
// any other does, with its tally, its record, and the shell's status for
// the signal.
[[noreturn]] void end_run(int sig) {
    host::Host& h = host::current();
    h.ending_begins();
    h.ending_taken();
    trace("\n***** Ended by signal %d *****\n", sig);
    trace_flush();
    run_ending_steps();
    run.signal = sig;
    const int status = finish_run();
    close_devs();
    trace_close();
    std::exit(status);
}

void check_ending() {
    if (int sig = host::current().ending_signal()) end_run(sig);
}

void no_line(int, const char*) {}

void run_wait(unsigned ms) {
    host::Host& h = host::current();
    int fruitless = 0;
    while (ms > 0) {
        check_ending();
        unsigned slice = ms < kSliceMs ? ms : kSliceMs;
        unsigned left;
        {
            // A slice that slept nothing is slept again.
            host::Benign benign("a slice of a wait, slept again");
            left = h.sleep_ms(slice);
        }
        if (left > slice) left = slice;
        check_ending();
        fruitless = left == slice ? fruitless + 1 : 0;
        if (fruitless == kFruitless) return;
        ms -= slice - left;
    }
}

void keep_reason(const char* text) {
    run.reason = text;
}

// The run prints its own lines; its waits take an ending signal up.
const LbView kRunView = {no_line, run_wait, keep_reason, nullptr};

const char* end_text(LbEnd end) {
    return end == LbEnd::passed ? "passed" : "failed";
}

// A cycle's line, written at once so that a long run shows its progress.
void put_line(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    check_ending();  // a reader gone away (SIGPIPE) ends the run as well
}

// The modem test's second port: named as the first, on its concentrator,
// and one the modem test may call. The port index, or -1 with why set.
int second_port(const Inventory& inv, const PortRecord& first, const std::string& with,
                std::string* why) {
    PortRecord p;
    if (resolve_port(inv, with, &p, why) != 0) {
        *why = "--with: " + *why;
        return -1;
    }
    const adapt_info_rec& a = inventory().adapt_info[first.adapter->number - 1];
    const int c = port_conc_index(port_ref(first));
    int ports[48];
    char text[80];
    const int n = c >= 0 && c < MAX_CONCS
                      ? lb_modem_candidates(a.nports_conc[c], a.qmm_conc[c], first.chan, ports, 48,
                                            text, sizeof text)
                      : 0;
    const bool same = p.adapter == first.adapter && p.line == first.line && p.conc == first.conc;
    for (int i = 0; same && i < n; ++i)
        if (ports[i] == p.chan) return p.chan;
    *why = "--with " + with + ": the second modem is another modem port of " + first.name +
           "'s concentrator" + (n > 0 ? std::string(" (ports ") + text + ")" : ": it has none");
    return -1;
}

// The test the port's T would choose, and a modem test's second port,
// set in the run: 0, or the status of a command line that does not fit
// the port.
int choose_test(const Inventory& inv, const PortRecord& p, const PortRef& port,
                const ReportRequest& r, const char* program, int* second) {
    const bool modem = port_runs_modem_test(port);
    if (modem && r.with.empty()) {
        std::fprintf(stderr, "%s: %s is a modem's port: --with PORT names the second modem\n",
                     program, p.name.c_str());
        report_usage(stderr, program);
        return REPORT_BAD_USAGE;
    }
    if (!modem && !r.with.empty()) {
        std::fprintf(stderr, "%s: --with goes with a modem port's test; %s has no modem\n", program,
                     p.name.c_str());
        report_usage(stderr, program);
        return REPORT_BAD_USAGE;
    }
    std::string with_name;
    if (modem) {
        std::string why;
        *second = second_port(inv, p, r.with, &why);
        if (*second < 0) {
            std::fprintf(stderr, "%s: %s\n", program, why.c_str());
            return REPORT_BAD_USAGE;
        }
        char name[32];
        port_name(port.g, port.line, port.conc, *second, name, sizeof name);
        with_name = name;
    }
    run.request = &r;
    run.program = program;
    run.test = modem ? "modem" : p.direct ? "direct-port" : "board";
    run.port = p.name;
    run.with = with_name;
    run.modem = modem;
    run.direct = p.direct;
    return 0;
}

// The modems called and connected before the first cycle.
void set_up_modems(const PortRef& port, int second) {
    run.reason.clear();
    run.set_up = lb_modem_begin(port, second);
    if (!run.set_up) {
        run.set_up_reason = run.reason;
        if (!run.request->json) put_line("set-up failed " + run.set_up_reason + "\n");
    }
    check_ending();
}

// One cycle of the run's test, counted and shown: false when the test
// cannot go on.
bool run_cycle(const PortRef& port, int cycle, bool direct) {
    run.reason.clear();
    LbEnd end;
    if (run.modem) {
        end = lb_modem_cycle(cycle);
    } else if (direct) {
        end = lumo_cycle(port, cycle, &run.lumo);
        lumo_release(&run.lumo);
    } else {
        end = board_cycle(port, cycle);
    }
    // The cycle ended: it is counted and shown before a signal that came
    // meanwhile ends the run.
    ++run.finished;
    (end == LbEnd::passed ? run.passed : run.failed) += 1;
    const std::string reason = end == LbEnd::passed ? "" : run.reason;
    if (run.request->json)
        put_cycle(cycle, end, reason);
    else
        put_line(std::to_string(cycle) + " " + end_text(end) +
                 (reason.empty() ? "" : " " + reason) + "\n");
    check_ending();
    return end != LbEnd::stopped && end != LbEnd::busy;
}

}  // namespace

int report_loopback(const Inventory& inv, const ReportRequest& r, const char* program) {
    PortRecord p;
    std::string why;
    if (int status = resolve_port(inv, r.target, &p, &why))
        return refuse("loopback", r.json, status, why, program);
    const PortRef port = port_ref(p);
    select_adapter(port.g);  // the requests go to the adapter's control device
    int second = -1;
    if (int status = choose_test(inv, p, port, r, program, &second)) return status;

    host::Host& h = host::current();
    h.watch_endings();
    h.watch_interrupt();
    lb_use_view(&kRunView);
    if (run.modem) set_up_modems(port, second);
    if (r.json) begin_document();
    bool going = run.set_up;
    for (int cycle = 1; going && cycle <= r.count; ++cycle)
        going = run_cycle(port, cycle, p.direct);
    if (run.modem) lb_modem_end();
    lb_use_view(nullptr);
    return finish_run();
}
