// The entry to modem firmware loading: the choice of the image from the
// catalogue, every modem of the scope loaded in turn, and the load report.
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "flashview/flashview.h"
#include "inventory/inventory.h"
#include "modem/modem.h"
#include "platform/host.h"
#include "screen/screen.h"
#include "settings/settings.h"

namespace {

const char* const kSelectHeading = " Select Flash ROM File for Load ";

// The next usable entry from j in direction step, wrapping round.
int next_usable(const FlashCatalogue& c, int j, int step) {
    for (int k = 1; k <= c.flashrom_c; ++k) {
        int n = ((j + step * k) % c.flashrom_c + c.flashrom_c) % c.flashrom_c;
        if (c.usable(n)) return n;
    }
    return j;
}

void leave() {
    hide_panel(FLPanel());
    wattrset(FLWin(), look_text());
    erase_win(FLWin());
    update_panels();
    doupdate();
}

void close_report(FlashLoad& load) {
    if (load.qmm_rptfd) host::current().fclose(load.qmm_rptfd);
    load.qmm_rptfd = nullptr;
}

// No image at all, or none usable: the operator is told and nothing is loaded.
void no_images(const FlashLoad& load) {
    const int flashrom_c = load.catalogue.flashrom_c;
    const auto& flashrom_n = load.catalogue.flashrom_n;
    flash_frame(load.scrn2_msg, kSelectHeading, 25);
    wattrset(FLWin(), look_highlight());
    if (flashrom_c == 0) {
        mvwprintw(FLWin(), 4, 2, "No Flash ROM files in %s", modem_dir);
    } else {
        mvwprintw(FLWin(), 4, 2, "All Flash ROM files in %s are invalid", modem_dir);
        // A name too long for the row keeps its start and its end, and the row
        // its frame.
        for (int j = 0; j < flashrom_c; ++j)
            put_clipped(FLWin(), 6 + j, 4, kFlashTextWidth - 2,
                        fit_name("%s, Invalid", flashrom_n[j], kFlashTextWidth - 2, true).c_str());
    }
    wattrset(FLWin(), look_text());
    commandline(clbuf(), helpstr(), "Hit Any Key To Continue", "^P=Print",
                static_cast<char*>(nullptr));
    show_keyline();
    wrefresh(FLWin());
    // Any key ends it, ^P too; ^L repaints.
    prompt_key(FLWin());
}

void draw_catalogue(const FlashLoad& load, int selected) {
    const int flashrom_c = load.catalogue.flashrom_c;
    const auto& flashrom_n = load.catalogue.flashrom_n;
    const auto& flashrom_r = load.catalogue.flashrom_r;
    flash_frame(load.scrn2_msg, kSelectHeading, 25);
    for (int j = 0; j < flashrom_c; ++j) {
        wattrset(FLWin(), j == selected ? look_highlight() : look_good());
        // A name too long for the row is shortened in its middle: its
        // chipset, its end and the revision stay in sight, the row inside
        // the frame.
        const std::string format = std::string("%s, Rev. ") + flashrom_r[j];
        put_clipped(FLWin(), 4 + j, 2, kFlashTextWidth,
                    fit_name(format.c_str(), flashrom_n[j], kFlashTextWidth, true).c_str());
    }
    wattrset(FLWin(), look_text());
    commandline(clbuf(), helpstr(), "ESC=Quit", "RETURN=Accept", updnstr(), "^P=Print",
                static_cast<char*>(nullptr));
    show_keyline();
    wrefresh(FLWin());
}

// The catalogue screen: the chosen entry, or -1 when the operator left.
int choose_image(const FlashLoad& load) {
    const FlashCatalogue& c = load.catalogue;
    int selected = next_usable(c, -1, 1), chosen = -1;
    // The keys of the screen, in the order of its key-help line.
    const ScreenKey keys[] = {
        {{kReturn},
         [&] {
             chosen = selected;
             return Step::Leave;
         }},
        {{KEY_DOWN, 'j'},
         [&] {
             selected = next_usable(c, selected, 1);
             return Step::Redraw;
         }},
        {{KEY_UP, 'k'},
         [&] {
             selected = next_usable(c, selected, -1);
             return Step::Redraw;
         }},
    };
    Screen screen = make_screen(FLWin(), info9, keys);
    screen.draw = [&] { draw_catalogue(load, selected); };
    run_screen(screen);
    return chosen;
}

// Every modem of concentrator cnc of adapter g; false when the operator
// cancelled at a countdown.
bool load_concentrator(FlashLoad& load, int g, int cnc) {
    int ports[4 * 256];
    int n = modem_ports(g, cnc, ports, static_cast<int>(sizeof ports / sizeof ports[0]));
    for (int i = 0; i < n; ++i)
        if (show_modem_load(load, g, cnc, ports[i]) == 1) return false;
    return true;
}

// The title of the scope, framed on every window of the load.
void scope_title(FlashLoad& load, const FlashTarget& target) {
    char title[128];
    switch (target.scope) {
        case FlashScope::system:
            std::snprintf(title, sizeof title, " System Wide qm/Modem Flash ROM Load ");
            break;
        case FlashScope::adapter:
            std::snprintf(title, sizeof title, " Adapter %d qm/Modem Flash ROM Load ",
                          target.g + 1);
            break;
        case FlashScope::concentrator:
            std::snprintf(title, sizeof title, " Adapter %d, Conc %d qm/Modem Flash ROM Load ",
                          target.g + 1, target.conc_across + 1);
            break;
        case FlashScope::port:
            std::snprintf(title, sizeof title,
                          " Adapter %d, Conc %d, Port %d qm/Modem Flash ROM Load ", target.g + 1,
                          target.conc_on_line + 1, target.port + 1);
            break;
    }
    std::snprintf(load.scrn2_msg, sizeof load.scrn2_msg, "%.79s", title);
}

// The report is made afresh for every load.
void open_report(FlashLoad& load, const char* report) {
    // Without a report the loads go on, and the end says so.
    host::Benign benign("the load report: the loads go on without it");
    load.qmm_rptfd = host::current().fopen(report, "w");
}

// The load's window over the screen that asked for it, and the help text of
// the load in it.
void show_help(const FlashLoad& load) {
    show_panel(FLPanel());
    update_panels();
    doupdate();
    info_screen(info9, load.scrn2_msg);
    touchwin(FLWin());
    wrefresh(FLWin());
}

// The catalogue read and the image chosen from it: the entry, or -1 when
// there is none to choose or the operator left.
int pick_image(FlashLoad& load) {
    load.catalogue = get_flr_name();
    int good = 0;
    for (int j = 0; j < load.catalogue.flashrom_c; ++j) good += load.catalogue.usable(j);
    if (good == 0) {
        no_images(load);
        return -1;
    }
    return choose_image(load);
}

// The loader and the image of the entry into memory; a file that cannot be
// read is a line of the report, and nothing is loaded.
bool read_images(FlashLoad& load, int selected) {
    const FlashCatalogue& c = load.catalogue;
    char path[1024], line[1200];
    std::snprintf(path, sizeof path, "%s%s", modem_dir, c.loader_n[selected]);
    load.qmm_loader = copylist(path, &load.qmm_loadersz);
    if (!load.qmm_loader) {
        std::snprintf(line, sizeof line, "Unable to copy loader file '%s'", path);
        load.report_line(line);
        return false;
    }
    std::snprintf(path, sizeof path, "%s%s", modem_dir, c.flashrom_n[selected]);
    load.qmm_binary = copylist(path, &load.qmm_binarysz);
    if (!load.qmm_binary) {
        std::snprintf(line, sizeof line, "Unable to copy Flash ROM binary file '%s'", path);
        load.report_line(line);
        return false;
    }
    return true;
}

// The driver-local board number of each adapter comes from the device its
// requests go to: its own driver, as every adapter with modems is routed.
void do_flashl_adpts(FlashLoad& load, int first, int last) {
    for (int g = first; g <= last && g < MAX_ADAPTERS; ++g) {
        const adapt_info_rec& a = inventory().adapt_info[g];
        if (!a.has_qm_modem) continue;
        bool go_on = true;
        for (int c = 0; go_on && c < a.line1conc + a.line2conc && c < MAX_CONCS; ++c)
            go_on = load_concentrator(load, g, c);
        if (!go_on) break;
    }
}

// Every modem of the scope, one after another.
void load_scope(FlashLoad& load, const FlashTarget& target) {
    switch (target.scope) {
        case FlashScope::system:
            do_flashl_adpts(load, 0, drivers().total_boards - 1);
            break;
        case FlashScope::adapter:
            do_flashl_adpts(load, target.g, target.g);
            break;
        case FlashScope::concentrator:
            load_concentrator(load, target.g, target.conc_across);
            break;
        case FlashScope::port:
            show_modem_load(load, target.g, target.conc_across, target.port);
            break;
    }
}

// The end of the load: the report finished, closed and shown, or a box that
// says there is none.
void show_report(FlashLoad& load, const char* report) {
    bool reported = load.qmm_rptfd != nullptr;
    if (reported && load.qmm_rptcnt == 0) std::fputs("No Modems Loaded\n", load.qmm_rptfd);
    close_report(load);
    // Keys typed during the loads were not meant for what ends them: only one
    // pressed once the report (or the box that says there is none) shows
    // closes it.
    flushinp();
    // A report that could not be made is not shown: an old one may lie there.
    if (reported) {
        // Every outcome is on the screen before the report shows them again.
        host::Benign benign("the load report shown after the loads' outcomes");
        info_screen(report_file, " qm/Modem Load Report ");
    } else {
        char msg[600];
        std::snprintf(msg, sizeof msg, "No load report: %s could not be written", report);
        // The load's key line goes with the load: the box shows its own,
        // and blanks are left when it goes.
        commandline(clbuf(), "", static_cast<char*>(nullptr));
        ShowMsg(msg);
    }
    hide_panel(FLPanel());
    update_panels();
    doupdate();
}

}  // namespace

void print_flashl(const FlashTarget& target) {
    FlashLoad load;
    scope_title(load, target);
    char report[512];
    std::snprintf(report, sizeof report, "%s%s", help_dir, report_file);
    open_report(load, report);
    show_help(load);
    int selected = pick_image(load);
    if (selected < 0) {
        close_report(load);
        leave();
        return;
    }
    if (read_images(load, selected)) {
        load.flashrom_i = selected;
        load_scope(load, target);
    }
    load.release_images();
    show_report(load, report);
}
