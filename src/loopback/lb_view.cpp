// The view a loopback cycle shows its lines and takes its pauses through,
// the end of a cycle, and the tally of a run for its record.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ending/ending.h"
#include "inventory/inventory.h"
#include "loopback/loopback.h"
#include "settings/settings.h"

namespace {

// The view of neither the test window nor a run: it shows nothing, and its
// pauses last their whole time.
void no_line(int, const char*) {}

const LbView quiet_view = {no_line, ending_wait, nullptr, nullptr};
const LbView* view = &quiet_view;

}  // namespace

void lb_use_view(const LbView* v) {
    view = v ? v : &quiet_view;
}

void lb_line(int row, const char* fmt, ...) {
    char text[128];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    view->line(row, text);
}

void lb_wait(unsigned ms) {
    view->wait(ms);
}

void lb_verdict_shows() {
    if (view->verdict) view->verdict();
}

void lb_reason(const char* fmt, ...) {
    char reason[96];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(reason, sizeof reason, fmt, ap);
    va_end(ap);
    if (view->reason) view->reason(reason);
}

void lb_fail(int row, const char* fmt, ...) {
    lb_verdict_shows();
    char reason[96];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(reason, sizeof reason, fmt, ap);
    va_end(ap);
    if (view->reason) view->reason(reason);
    lb_line(row, "***** %s", reason);
}

LbEnd lb_compare(const uint8_t* pattern, const char* received, const char* heading) {
    lb_line(8, "Loop Back: Verifying %d bytes.", LB_LENGTH);
    if (std::memcmp(pattern, received, LB_LENGTH) != 0) {
        lb_fail(9, "Loop Back Failure Verifying %d Bytes.", LB_LENGTH);
        lb_line(10, "***** Data Incorrectly Transferred.");
        trace_heading(heading);
        trace("Data compare failure\n");
        trace("test_data: %s\n", reinterpret_cast<const char*>(pattern));
        trace("read_data: %s\n", received);
        trace_flush();
        return LbEnd::failed;
    }
    lb_line(9, "Loop Back Test Passed.");
    lb_cycle_passed();
    return LbEnd::passed;
}

namespace {

int cycles_begun = 0, cycles_passed = 0;
bool set_up_failed = false;
char second_port[32] = "";

}  // namespace

void lb_cycle_begun() {
    ++cycles_begun;
}

void lb_cycle_passed() {
    ++cycles_passed;
}

void lb_tally_with(const char* port, bool failed) {
    std::snprintf(second_port, sizeof second_port, "%s", port);
    set_up_failed = failed;
}

namespace {

const char* test_at_ending = nullptr;
PortRef port_at_ending;

void record_at_ending() {
    if (test_at_ending) lb_record(port_at_ending, test_at_ending, ending_name());
    test_at_ending = nullptr;
}

}  // namespace

void lb_record_at_ending(const char* test, const PortRef& port) {
    test_at_ending = test;
    port_at_ending = port;
    at_ending(record_at_ending, test != nullptr);
}

void lb_record(const PortRef& port, const char* test, const char* ended) {
    char name[32], what[160];
    port_name(port.g, port.line, port.conc, port.chan, name, sizeof name);
    char with[48] = "";
    if (second_port[0]) std::snprintf(with, sizeof with, " with=%s", second_port);
    std::snprintf(what, sizeof what, "action=loopback-test test=%s port=%s%s cycles=%d passed=%d",
                  test, name, with, cycles_begun, cycles_passed);
    // A run that ended before its first cycle because no second modem was
    // chosen has no verdict of its own; one whose modems did not connect
    // failed.
    const bool failed = ended || set_up_failed || cycles_passed != cycles_begun;
    const char* outcome = ended                           ? ended
                          : set_up_failed                 ? "failed"
                          : cycles_begun == 0             ? "no-cycle"
                          : cycles_passed == cycles_begun ? "passed"
                                                          : "failed";
    host::record(failed, what, outcome);
    cycles_begun = cycles_passed = 0;
    set_up_failed = false;
    second_port[0] = '\0';
}

void loopback_reset() {
    view = &quiet_view;
    cycles_begun = cycles_passed = 0;
    set_up_failed = false;
    second_port[0] = '\0';
    test_at_ending = nullptr;
    port_at_ending = PortRef{};
    board_loopback_reset();
    lumo_loopback_reset();
    modem_loopback_reset();
}
