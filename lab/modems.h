// The embedded modems of the lab: which ports of a board have one, and what
// each answers on the device node the program makes for its port.
//
// A modem speaks over its node at the line's speed on the lab's clock: every
// byte written reaches it one character time after the one before, and every
// byte it answers is ready one character time after the one before. It
// answers the AT commands, the flash loader's commands and lines, and dials
// and answers calls to another modem of the same concentrator; once connected,
// data written to one is read from the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "help_pages.h"
#include "journal.h"
#include "lab_model.h"
#include "sandbox.h"

namespace lab {

// The modems a board has by its modules: a modem module of a module-based
// board (family 0x20, module codes at 0x1AC) or of an RTK/M concentrator
// (family 0x18, module codes at 0x13C of each concentrator). Every port of
// such a module has a modem with the default settings.
std::vector<ModemSetup> modems_of_modules(const Board& b);

// The chipsets a modem can be, as the lab file names them.
bool known_chipset(const std::string& name);
// The commands a modem can be told to leave unanswered or answer wrongly.
bool known_modem_command(const std::string& name);

class Modems {
public:
    // The modem a node's board index and board-wide port name: the
    // driver-local board of the zent boards first, then of the mirk boards,
    // that has a modem at that port. -1 for none.
    int find(const Lab& lab, unsigned board_index, unsigned port);

    std::string name(int id) const;  // "zent:2:16"
    bool refuses(int id, unsigned fail_bit) const;

    // The program writes len bytes at now_us; the modem takes them (all, or
    // one less when it is told to) at the line's speed. The bytes taken.
    std::size_t write(int id, const char* data, std::size_t len, std::int64_t now_us,
                      unsigned speed, Journal& journal);
    // The time its next answer byte is ready; false when it has nothing.
    bool next_ready(int id, std::int64_t* us) const;
    // Up to len answer bytes ready at now_us.
    std::size_t take(int id, char* out, std::size_t len, std::int64_t now_us);
    // The last descriptor of its node closed: what it had not read is gone.
    void closed(int id);

    const std::string& revision(int id) const { return modems_[id].revision; }

private:
    enum class Mode { command, loader, image, reset, data };
    enum class Call { none, dialling, answering };
    struct Modem {
        ModemSetup setup;
        Driver driver = Driver::zent;
        int board = 0;  // driver-local
        std::string revision;
        bool echo = true;
        Mode mode = Mode::command;
        Call call = Call::none;
        std::int64_t call_us = 0;
        int peer = -1;
        std::string line;
        std::deque<std::pair<std::int64_t, char>> out;  // answer bytes and when each is ready
        std::int64_t out_busy_us = 0;
        std::int64_t in_busy_us = 0;
        int plus = 0;  // '+' seen in a row in data mode
        bool loader_silenced = false;
        int image_lines = 0;
        std::string image_revision;
        std::string answered;  // what this write made it answer, for the journal
    };

    void byte(int id, char c, std::int64_t at, unsigned speed, Journal& journal);
    void line_done(int id, std::int64_t at, unsigned speed, Journal& journal);
    void command(int id, const std::string& cmd, std::int64_t at, unsigned speed, Journal& journal);
    void emit(int id, const std::string& text, std::int64_t at, unsigned speed);
    void try_call(int id, std::int64_t at, unsigned speed);
    void hang_up(int id, std::int64_t at, unsigned speed);
    bool answers(const Modem& m, const std::string& cmd, int id, std::int64_t at, unsigned speed);

    std::vector<Modem> modems_;
    std::map<std::tuple<int, int, int>, int> ids_;  // (driver, board, port)
};

// The demonstration flash loader and images kiv-sim carries: one image for
// each chipset, each newer than the modems of the default lab.
extern const HelpPage kModemFiles[];
extern const int kModemFileCount;
// Writes them into <sandbox>/etc/vexa/qm_modem/ when that directory does not
// exist: a directory a test or a trainer made keeps exactly its own files.
// The number of files written, or -1 when one could not be written.
int place_modem_files(const Sandbox& sb);

// The revision an image carries in its fourth line ("0D0A", the revision in
// hex-encoded ASCII, "0D0A"); empty when there is none.
std::string image_line_revision(const std::string& line);

}  // namespace lab
