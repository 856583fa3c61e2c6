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
#include "inventory/inventory.h"
#include "loopback/loopback.h"
#include "loopback/modem_loopback.h"
#include "platform/host.h"
#include "report/output.h"
#include "report/records.h"
#include "report/report.h"
#include "screen/screen.h"
#include "settings/settings.h"

namespace {

// The longest sleep between two looks for an ending signal.
constexpr unsigned kSliceMs = 250;
// Sleeps in a row that slept nothing: the host's sleep keeps failing, and
// the wait gives up rather than spin.
constexpr int kFruitless = 3;

const char* run_test = "";

// The run ends here on a signal: the test's steps put back what it changed,
// the run is recorded as ended by it, and the status is the shell's for it.
[[noreturn]] void end_run(int sig) {
    host::Host& h = host::current();
    h.ending_begins();
    h.ending_taken();
    trace("\n***** Ended by signal %d *****\n", sig);
    trace_flush();
    run_ending_steps();
    char ended[24];
    std::snprintf(ended, sizeof ended, "signal-%d", sig);
    lb_record(run_test, ended);
    close_devs();
    trace_close();
    std::exit(host::kSignalStatusBase + sig);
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

const LbView kRunView = {no_line, run_wait};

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
    const adapt_info_rec& a = adapt_info[first.adapter->number - 1];
    const int c = conc_index();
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

}  // namespace

int report_loopback(const Inventory& inv, const ReportRequest& r, const char* program) {
    PortRecord p;
    std::string why;
    if (int status = resolve_port(inv, r.target, &p, &why)) {
        std::fprintf(stderr, "%s: %s\n", program, why.c_str());
        return status;
    }
    select_port(p);
    const bool modem = port_runs_modem_test();
    run_test = modem ? "modem" : p.direct ? "direct-port" : "board";
    int second = -1;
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
        second = second_port(inv, p, r.with, &why);
        if (second < 0) {
            std::fprintf(stderr, "%s: %s\n", program, why.c_str());
            return REPORT_BAD_USAGE;
        }
        char name[32];
        port_name(slot, a_line, conc, second, name, sizeof name);
        with_name = name;
    }

    host::Host& h = host::current();
    h.watch_endings();
    h.watch_interrupt();
    lb_use_view(&kRunView);

    Json cycles = Json::array();
    int passed = 0, failed = 0, run = 0;
    bool stopped = false, set_up = true, restored = true;
    std::string set_up_reason;
    LumoRun lumo;
    if (modem) {
        lb_reason[0] = '\0';
        set_up = lb_modem_begin(conc_index(), second);
        check_ending();
        if (!set_up) {
            set_up_reason = lb_reason;
            if (!r.json) put_line("set-up failed " + set_up_reason + "\n");
        }
    }
    for (int cycle = 1; set_up && cycle <= r.count && !stopped; ++cycle) {
        lb_reason[0] = '\0';
        lb_cycle_begun();
        LbEnd end;
        if (modem) {
            end = lb_modem_cycle(cycle);
        } else if (p.direct) {
            end = lumo_cycle(cycle, &lumo);
            lumo_release(&lumo);
        } else {
            end = board_cycle(cycle);
        }
        check_ending();
        ++run;
        (end == LbEnd::passed ? passed : failed) += 1;
        stopped = end == LbEnd::stopped || end == LbEnd::busy;
        const std::string reason = end == LbEnd::passed ? "" : lb_reason;
        Json c;
        c["cycle"] = cycle;
        c["result"] = end_text(end);
        c["reason"] = reason.empty() ? Json(nullptr) : Json(reason);
        cycles.push_back(c);
        if (!r.json)
            put_line(std::to_string(cycle) + " " + end_text(end) +
                     (reason.empty() ? "" : " " + reason) + "\n");
    }
    if (modem) lb_modem_end();
    if (p.direct && lumo.have_saved) restored = lumo.restored;
    lb_use_view(nullptr);
    lb_record(run_test, restored ? nullptr : "settings-not-restored");

    const bool ok = set_up && restored && failed == 0 && run == r.count;
    if (r.json) {
        Json doc = json_head("loopback", ok);
        Json j;
        j["port"] = p.name;
        j["test"] = run_test;
        j["with"] = modem ? Json(with_name) : Json(nullptr);
        j["count"] = r.count;
        j["set_up"] = modem ? Json(set_up) : Json(nullptr);
        j["set_up_reason"] = set_up_reason.empty() ? Json(nullptr) : Json(set_up_reason);
        j["cycles"] = cycles;
        j["passed"] = passed;
        j["failed"] = failed;
        j["not_run"] = r.count - run;
        j["settings_restored"] = p.direct ? Json(restored) : Json(nullptr);
        doc["loopback"] = j;
        if (!put_out(json_text(doc), program)) return REPORT_NO_DRIVERS;
    } else {
        put_line(std::to_string(passed) + " passed, " + std::to_string(failed) + " failed\n");
        if (std::ferror(stdout)) return REPORT_NO_DRIVERS;
    }
    if (run < r.count)
        std::fprintf(stderr, "%s: %s: the test cannot go on: %d of %d cycles not run\n", program,
                     p.name.c_str(), r.count - run, r.count);
    if (!restored)
        std::fprintf(stderr, "%s: %s: the port's settings could not be put back\n", program,
                     p.name.c_str());
    return ok ? REPORT_OK : REPORT_NOT_OK;
}
