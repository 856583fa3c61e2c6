// The flash load of one embedded modem: the countdown the view shows, then
// the dialogue over the modem's port, one progress line per step, and one
// outcome line for the view and the load report. Each modem's load is drawn
// by the view the screen that asked for it hands in.
#include <cstring>
#include <string>

#include "ending/ending.h"
#include "inventory/inventory.h"
#include "modem/modem.h"
#include "platform/host.h"
#include "settings/settings.h"

namespace {

// One modem's load: where it is, its port and its outcome, within the flash
// load it is part of (its title, image and report), and the view it shows
// on. The outcome is kept whole whatever the length of the image name in it.
struct Load {
    Load(FlashLoad& of, FlashView& on) : flash(of), view(on) {}
    FlashLoad& flash;
    FlashView& view;
    int adpt = 0, conc = 0, port = 0;  // shown counted from 1
    int chan = 0;                      // the port index, for the trace
    int fd = -1;
    char outcome[512] = "";
    const char* result = "failed";  // the record's outcome: done, cancelled or failed
    // The outcome with %s for the image name, when a row may have to shorten
    // the name (the image's name, in the catalogue, goes with it).
    std::string shown_format;
    const char* shown_name = nullptr;
    char rsp[QM_RESP_LEN + 1] = "";
    bool recorded = false;  // its record in the system log made

    // The outcome, from a message whose first three numbers are adapter,
    // concentrator and port and whose optional fourth is extra.
    // The messages are this file's own fixed texts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    bool fail(const char* format, int extra = 0) {
        std::snprintf(outcome, sizeof outcome, format, adpt, conc, port, extra);
        return false;
    }
#pragma GCC diagnostic pop
};

// The load's record in the system log, once: its result (done, cancelled,
// failed, or how the program ended in the middle of it) and its outcome.
void record_load(Load& l, const char* result, const char* outcome) {
    if (l.recorded) return;
    l.recorded = true;
    char modem[32], what[64];
    port_name_across(l.adpt - 1, l.conc - 1, l.chan, modem, sizeof modem);
    std::snprintf(what, sizeof what, "action=firmware-load modem=%s", modem);
    host::record(std::strcmp(result, "done") != 0 && std::strcmp(result, "cancelled") != 0, what,
                 result, outcome);
}

// The load in progress: its port closed, its node removed and its record
// made when a signal or the loss of the terminal ends the program in the
// middle of it.
Load* in_progress = nullptr;

void close_at_ending() {
    if (!in_progress) return;
    record_load(*in_progress, ending_name(),
                in_progress->outcome[0] ? in_progress->outcome : nullptr);
    if (in_progress->fd >= 0) host::current().close(in_progress->fd);
    in_progress->fd = -1;
    host::Benign benign("the node removed after the load");
    host::current().remove(qm_flash_node);
    in_progress = nullptr;
}

const char* const kTraceTitle = "flash rom load";

void progress(Load& l, const char* text) {
    l.view.progress(text);
}

// One text to the modem; a write that sends less fails with the step's message.
bool send(Load& l, const char* text, const char* failure) {
    long len = static_cast<long>(std::strlen(text));
    long r = host::current().write(l.fd, text, static_cast<std::size_t>(len));
    if (r != len) return l.fail(failure, static_cast<int>(r));
    return true;
}

int answer(Load& l, int first, int later, const char* pattern) {
    return get_qm_resp(first, later, QM_RESP_LEN, pattern, l.rsp, l.fd);
}

// A line and the file's line end in one gathered write.
bool send_line(Load& l, const char* line, std::size_t len, const char* end, const char* failure) {
    host::IoVec v[2] = {{line, len}, {end, std::strlen(end)}};
    long want = static_cast<long>(len + std::strlen(end));
    long r = host::current().writev(l.fd, v, 2);
    if (r != want) return l.fail(failure, static_cast<int>(r));
    return true;
}

// Steps f and i: the loader or the image, line by line, the bytes still to
// go shown on the row under the step's progress line.
bool transfer(Load& l, const char* data, long size, bool loader) {
    const char* failure = loader
                              ? "Send Loader Write Failed To Adpt=%d, Conc=%d, Port %d, rtn=%d"
                              : "Send Flash ROM Write Failed To Adpt=%d, Conc=%d, Port %d, rtn=%d";
    if (size <= 0) return true;
    const char* end = flash_line_end(data, size);
    long remaining = size, at = 0;
    while (remaining > 0) {
        l.view.remaining(remaining);
        const char* line = data + at;
        std::size_t len = std::strlen(line);
        at += static_cast<long>(len) + 1;
        remaining -= static_cast<long>(len) + 1;
        if (!send_line(l, line, len, end, failure)) return false;
        if (loader) {
            int r = answer(l, 10, 1, "OK\r\n");
            if (r == 1) {  // a silent loader line is sent once more
                if (!send_line(l, line, len, end, failure)) return false;
                r = answer(l, 10, 1, "OK\r\n");
            }
            if (r == -1) return l.fail("Send Loader Read Failed on Adpt=%d, Conc=%d, Port %d");
            if (r != 0) {
                trace_group(kTraceTitle, "Bad rsp to send loader cmd=%s\n", l.rsp);
                return l.fail("Send Loader Bad Response on Adpt=%d, Conc=%d, Port %d");
            }
            trace_group(kTraceTitle, "Send loader to chan=%d rsp=%s\n", l.chan, l.rsp);
        } else {
            if (len <= 19) trace_group(kTraceTitle, "Short block, should timeout\n");
            // Image lines are acknowledged with a dot, but only a failed
            // read stops the load.
            if (answer(l, 5, 1, ".") == -1)
                return l.fail("Send Flash ROM Read Failed on Adpt=%d, Conc=%d, Port %d");
            trace_group(kTraceTitle, "Send flash ROM to chan=%d rsp=%s\n", l.chan, l.rsp);
        }
    }
    return true;
}

struct Chipset {
    const char* answer;  // the start of the identity answer
    const char* prefix;  // of the image names for it
    const char* name;    // in the refusal
    const char* trace_name;
};
const Chipset kChipsets[] = {
    {"I34A2038", "1633", "1633", "1633"},
    {"IC02069", "1634ac", "1634AC", "1634 AC"},
    {"IE02069", "1634ae", "1634AE", "1634 AE"},
};

// The revision a 1634AE modem gives on the second line of its identity.
void ae_revision(const char* rsp, char* rev) {
    std::strcpy(rev, "00.00");
    if (std::strlen(rsp) < 8) return;
    const char* p = rsp + 7;
    while (*p && *p != '\r' && *p != '\n') ++p;
    while (*p == '\r' || *p == '\n') ++p;
    std::size_t n = std::strcspn(p, "\r\n");
    if (n >= 5 && n <= 7) {
        std::memcpy(rev, p, n);
        rev[n] = '\0';
    }
}

// Steps b to d: factory options, echo off and the modem's identity in l.rsp.
bool query_modem(Load& l) {
    progress(l, "Flash ROM: Set Modem Factory Options");
    if (!send(l, "\rAT&F\r",
              "Set Factory Defaults Write Failed To Adpt=%d, Conc=%d, Port %d, rtn=%d"))
        return false;
    // Whatever the modem said, the load goes on unless the read failed.
    if (answer(l, 30, 1, "OK\r\n") == -1)
        return l.fail("Set Factory Defaults Read Failed on Adpt=%d, Conc=%d, Port %d");
    trace_group(kTraceTitle, "Set factory defaults to chan=%d rsp=%s\n", l.chan, l.rsp);

    progress(l, "Flash ROM: Set Surpress Echo");
    if (!send(l, "\rATE0\r", "Surpress Echo Write Failed To Adpt=%d, Conc=%d, Port %d, rtn=%d"))
        return false;
    int r = answer(l, 10, 1, "OK\r\n");
    if (r == -1) return l.fail("Surpress Echo Read Failed on Adpt=%d, Conc=%d, Port %d");
    if (r != 0) {
        trace_group(kTraceTitle, "Bad rsp to surpress echo cmd=%s\n", l.rsp);
        return l.fail("Set Surpress Echo Bad Response on Adpt=%d, Conc=%d, Port %d");
    }
    trace_group(kTraceTitle, "Surpress echo to chan=%d rsp=%s\n", l.chan, l.rsp);

    progress(l, "Flash ROM: Get Modem Version");
    if (!send(l, "\rAT-V-N\r",
              "Get Modem Version Write Failed To Adpt=%d, Conc=%d, Port %d, rtn=%d"))
        return false;
    r = answer(l, 10, 1, "OK\r\n");
    if (r == -1) return l.fail("Get Modem Version Read Failed on Adpt=%d, Conc=%d, Port %d");
    if (r == 1) {
        trace_group(kTraceTitle, "Timeout on get modem version cmd=%s\n", l.rsp);
        return l.fail("Get Modem Version Timeout on Adpt=%d, Conc=%d, Port %d");
    }
    trace_group(kTraceTitle, "Get modem version to chan=%d rsp=%s\n", l.chan, l.rsp);
    return true;
}

// Step e: the chosen image is for the modem's chipset and newer than what the
// modem runs, or the operator has it loaded anyway.
bool check_image(Load& l) {
    const Chipset* chip = nullptr;
    for (const Chipset& c : kChipsets)
        if (std::strncmp(l.rsp, c.answer, std::strlen(c.answer)) == 0) chip = &c;
    if (!chip) {
        trace_group(kTraceTitle, "Unidentified chipset\n");
        return l.fail("Unidentifiable modem on Adpt=%d, Conc=%d, Port %d");
    }
    const FlashCatalogue& catalogue = l.flash.catalogue;
    const char* image = catalogue.flashrom_n[l.flash.flashrom_i];
    if (std::strncmp(image, chip->prefix, std::strlen(chip->prefix)) != 0) {
        trace_group(kTraceTitle, "File '%s' not valid for %s chipset\n", image, chip->trace_name);
        char rest[80];
        std::snprintf(rest, sizeof rest, " invalid for %s Modem on Adpt=%d, Conc=%d, Port %d",
                      chip->name, l.adpt, l.conc, l.port);
        std::snprintf(l.outcome, sizeof l.outcome, "%s%s", image, rest);
        // The report keeps the name whole; its row may keep the name's start
        // (the chipset it is for) and its end.
        l.shown_format = "%s" + std::string(rest);
        l.shown_name = image;
        return false;
    }
    char rev[8];
    std::strcpy(rev, "00.00");
    if (chip == &kChipsets[2]) ae_revision(l.rsp, rev);
    int cmp = compare_revs(rev, catalogue.flashrom_r[l.flash.flashrom_i]);
    if (cmp != 1 && !l.view.load_anyway(cmp)) {
        l.result = "cancelled";
        return l.fail("Flash ROM Load for Adpt=%d, Conc=%d, Port=%d, cancelled");
    }
    return true;
}

// Steps b to e.
bool identify_modem(Load& l) {
    return query_modem(l) && check_image(l);
}

// Steps f to l, from the loader to the new factory defaults.
bool load_images(Load& l, const char* path) {
    progress(l, "Flash ROM: Send Loader to Modem");
    if (!transfer(l, l.flash.qmm_loader, l.flash.qmm_loadersz, true)) return false;

    progress(l, "Flash ROM: Send Start Loader Command to the Modem");
    if (!send(l, "AT#C#C0000#\r\n",
              "Start Loader Cmd Write Failed To Adpt=%d, Conc=%d, Port %d, rtn=%d"))
        return false;
    int r = answer(l, 10, 1, "READY\r\n");
    if (r == -1) return l.fail("Start Loader Cmd Read Failed on Adpt=%d, Conc=%d, Port %d");
    if (r != 0) {
        trace_group(kTraceTitle, "Bad rsp to start loader cmd=%s\n", l.rsp);
        return l.fail("Start Loader Cmd Bad Response on Adpt=%d, Conc=%d, Port %d");
    }
    trace_group(kTraceTitle, "Start loader to chan=%d rsp=%s\n", l.chan, l.rsp);

    progress(l, "Flash ROM: Erase Old Flash ROM");
    if (!send(l, "REPROGRAM\r",
              "Erase Flash ROM Write Failed To Adpt=%d, Conc=%d, Port %d, rtn=%d"))
        return false;
    r = answer(l, 90, 90, "REPROGRAM\r0");
    if (r == -1) return l.fail("Erase Flash ROM Read Failed on Adpt=%d, Conc=%d, Port %d");
    if (r == 1) {
        trace_group(kTraceTitle, "Timeout to erase ROM cmd=%s\n", l.rsp);
        return l.fail("Erase Flash ROM Timeout on Adpt=%d, Conc=%d, Port %d");
    }
    if (r == 2) {
        trace_group(kTraceTitle, "Bad rsp to erase ROM cmd=%s\n", l.rsp);
        return l.fail("Erase Flash ROM Bad Response on Adpt=%d, Conc=%d, Port %d");
    }
    trace_group(kTraceTitle, "Erase ROM to chan=%d rsp=%s\n", l.chan, l.rsp);

    progress(l, "Flash ROM: Send New Flash ROM to Modem");
    if (!transfer(l, l.flash.qmm_binary, l.flash.qmm_binarysz, false)) return false;

    progress(l, "Flash ROM: Send Reset Loader Command to the Modem");
    if (!send(l, "X", "Reset Loader Cmd Write Failed To Adpt=%d, Conc=%d, Port %d, rtn=%d"))
        return false;
    r = answer(l, 10, 1, "READY\r\n");
    if (r == -1) return l.fail("Reset Loader Cmd Read Failed on Adpt=%d, Conc=%d, Port %d");
    if (r != 0) {
        trace_group(kTraceTitle, "Bad rsp to reset loader cmd=%s\n", l.rsp);
        return l.fail("Reset Loader Cmd Bad Response on Adpt=%d, Conc=%d, Port %d");
    }
    trace_group(kTraceTitle, "Reset loader to chan=%d rsp=%s\n", l.chan, l.rsp);

    // The modem restarts on its new firmware; the port is opened afresh.
    progress(l, "Flash ROM: Send Restart Command to the Modem");
    if (!send(l, "STARTUP\r", "Startup Cmd Write Failed To Adpt=%d, Conc=%d, Port %d, rtn=%d"))
        return false;
    host::Host& h = host::current();
    l.view.pause(1000);
    h.close(l.fd);
    l.fd = qm_reopen_port(path);
    if (l.fd < 0) return l.fail("Second open failed for Adpt=%d, Conc=%d, Port=%d");

    progress(l, "Flash ROM: Send 'Set New Factory Defaults' Command to the Modem");
    if (!send(l, "\rAT&F&W0&W1\r",
              "Set New Factory Defaults Write Failed To Adpt=%d, Conc=%d, Port %d, rtn=%d"))
        return false;
    l.result = "done";
    return l.fail("Flash ROM Load Successful on Adpt=%d, Conc=%d, Port %d");
}

// Steps a to l: the port's node made and opened, then the modem identified
// and loaded.
void open_and_load(Load& l, int g, int cnc, int port, const char* path) {
    l.view.loading(l.adpt, l.conc, l.port);
    progress(l, "Flash ROM: Opening Port");
    if (qm_get_device(g, cnc, port, path) != 0) {
        l.fail("Can't create temp device for for Adpt=%d, Conc=%d, Port=%d");
        return;
    }
    switch (qm_open_port(path, &l.fd)) {
        case QM_OPEN_FAILED:
            l.fail("Open failed for Adpt=%d, Conc=%d, Port=%d");
            break;
        case QM_NOT_TTY:
            l.fail("Can't find device name for Adpt=%d, Conc=%d, Port=%d");
            break;
        case QM_IOCTL_FAILED:
            l.fail("Failed ioctl for Adpt=%d, Conc=%d, Port=%d");
            break;
        default:
            if (identify_modem(l)) load_images(l, path);
            break;
    }
}

// Every path ends here: the outcome on the view and in the report, and the
// port gone.
void finish(Load& l, const char* path) {
    host::Host& h = host::current();
    if (l.shown_name)
        l.view.outcome(l.outcome, l.shown_format.c_str(), l.shown_name);
    else
        l.view.outcome(l.outcome, nullptr, nullptr);
    l.flash.report_line(l.outcome);
    record_load(l, l.result, l.outcome);
    l.view.pause(4000);
    if (l.fd >= 0) h.close(l.fd);
    {
        // A node left behind is cleared by the next load before it makes its own.
        host::Benign benign("the node removed after the load");
        h.remove(path);
    }
}

}  // namespace

const char* flash_line_end(const char* data, long size) {
    std::size_t first = size > 0 ? std::strlen(data) : 0;
    return first > 0 && data[first - 1] == '\r' ? "\n" : "\r\n";
}

int load_modem_flash(FlashLoad& load, FlashView& view, int g, int cnc, int port) {
    Load l(load, view);
    l.adpt = g + 1;
    l.conc = cnc + 1;
    l.port = port + 1;
    l.chan = port;
    int result = 0;
    const char* path = qm_flash_node;
    in_progress = &l;
    at_ending(close_at_ending, true);
    if (!view.ready(l.adpt, l.conc, l.port)) {
        l.fail("Flash ROM Load Canceled Prior to doing Adpt=%d, Conc=%d, Port=%d");
        l.result = "cancelled";
        result = 1;
    } else {
        open_and_load(l, g, cnc, port, path);
    }
    finish(l, path);
    at_ending(close_at_ending, false);
    in_progress = nullptr;
    return result;
}

void FlashLoad::report_line(const char* text) {
    ++qmm_rptcnt;
    if (!qmm_rptfd) return;
    std::fprintf(qmm_rptfd, "%s\n", text);
    std::fflush(qmm_rptfd);
}

void FlashLoad::release_images() {
    delete[] qmm_loader;
    delete[] qmm_binary;
    qmm_loader = qmm_binary = nullptr;
    qmm_loadersz = qmm_binarysz = 0;
}

int modem_ports(int g, int cnc, int* ports, int max) {
    if (g < 0 || g >= MAX_ADAPTERS || cnc < 0 || cnc >= MAX_CONCS) return 0;
    const adapt_info_rec& a = inventory().adapt_info[g];
    int n = 0, first = 0;
    for (int group = 0; group < MAX_MODULES; ++group) {
        int count = a.nports_conc[cnc][group];
        if (a.qmm_conc[cnc] & (1 << group))
            for (int p = first; p < first + count && n < max; ++p) ports[n++] = p;
        first += count;
    }
    return n;
}

void flash_reset() {
    in_progress = nullptr;
}
