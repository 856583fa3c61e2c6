#include "modems.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

namespace lab {

namespace {

// Module codes shifted right by two: ports of the module, and whether it is
// a modem module (M4qm 16 and 24, M8qm 20 and 28).
struct ModuleKind {
    int ports;
    bool modem;
};

// The low two bits of a code are ignored, so 64 to 67 are all kind 16, a modem module with four
// ports. An unlisted code counts as no ports and does not shift the ports of the modules after it.
ModuleKind module_kind(std::uint8_t code) {
    if (code == 0xFF) return {0, false};
    switch (code >> 2) {
        case 16:
        case 24:
            return {4, true};
        case 20:
        case 28:
            return {8, true};
        case 1:
        case 3:
        case 9:
            return {16, false};
        case 4:
            return {9, false};
        case 6:
            return {8, false};
        default:
            return {0, false};
    }
}

constexpr std::uint16_t kFamilyModules = 0x20;  // module-based board
constexpr std::uint16_t kFamilyRtkm = 0x18;
// Where the four module code bytes lie, in the board's own memory and in a concentrator's memory
// respectively.
constexpr std::uint32_t kBoardModules = 0x1AC;
constexpr std::uint32_t kConcModules = 0x13C;

// Adds the modems of the four module codes of concentrator conc (0 on a
// module-based board) whose first port is `first`; the board-wide port
// after them.
int add_modules(const std::uint8_t codes[4], int first, int conc, std::vector<ModemSetup>* out) {
    int port = first;
    for (int j = 0; j < 4; ++j) {
        ModuleKind k = module_kind(codes[j]);
        if (k.modem) {
            for (int p = 0; p < k.ports; ++p) {
                ModemSetup m;
                m.port = static_cast<std::uint16_t>(port + p);
                m.conc = conc;
                out->push_back(m);
            }
        }
        port += k.ports;
    }
    return port;
}

const char* const kChipsets[] = {"1633", "1634ac", "1634ae", "none"};
const char* const kCommands[] = {"AT&F", "ATE0",    "AT-V-N",     "AT#C#C0000#",   "REPROGRAM",
                                 "X",    "STARTUP", "AT&F&W0&W1", "ATS64=10X3&D2", "ATD",
                                 "ATA",  "ATZ",     "+++"};

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// One character time at a line speed: ten bits a character.
std::int64_t char_us(unsigned speed) {
    // Whole microseconds, rounded down: 9600 gives 1041. A speed of 0 is taken as 9600, which also
    // avoids a division by zero.
    return 10000000 / static_cast<std::int64_t>(speed ? speed : 9600);
}

// A text for the journal: printable characters as they are, the rest escaped.
std::string quoted(const std::string& s) {
    std::string q = "\"";
    // The unsigned type matters: a byte such as 0xE9 must compare as 233 and print as two hex
    // digits, not as a sign-extended negative number.
    for (unsigned char c : s) {
        if (c == '\r')
            q += "\\r";
        else if (c == '\n')
            q += "\\n";
        else if (c == '"' || c == '\\')
            q += std::string("\\") + static_cast<char>(c);
        else if (c < 0x20 || c >= 0x7F) {
            char x[8];
            std::snprintf(x, sizeof x, "\\x%02x", c);
            q += x;
        } else
            q += static_cast<char>(c);
    }
    return q + "\"";
}

bool listed(const std::vector<std::string>& list, const std::string& cmd) {
    return std::find(list.begin(), list.end(), cmd) != list.end();
}

}  // namespace

std::vector<ModemSetup> modems_of_modules(const Board& b) {
    std::vector<ModemSetup> out;
    std::uint8_t codes[4];
    if ((b.type & 0x38) == kFamilyModules && b.driver != Driver::welk) {
        b.memory.read(kBoardModules, codes, 4);
        add_modules(codes, 0, 0, &out);
    } else if ((b.type & 0x38) == kFamilyRtkm && b.driver != Driver::welk) {
        int first = 0, conc = 0;
        for (const Concentrator& c : b.concentrators) {
            c.memory.read(kConcModules, codes, 4);
            first = add_modules(codes, first, conc++, &out);
        }
    }
    return out;
}

bool known_chipset(const std::string& name) {
    for (const char* c : kChipsets)
        if (name == c) return true;
    return false;
}

// The match is exact and case-sensitive, so "ATDT" is unknown. The list also holds words used
// outside command mode, such as REPROGRAM and X.
bool known_modem_command(const std::string& name) {
    for (const char* c : kCommands)
        if (name == c) return true;
    return false;
}

// Takes the hex text between the first two "0D0A" marks and turns each pair of digits into a
// character: "0D0A30312E30350D0A" after the leading character gives "01.05". A missing mark,
// nothing between the marks or an odd number of digits gives an empty string.
std::string image_line_revision(const std::string& line) {
    std::size_t a = line.find("0D0A", 1);
    if (a == std::string::npos) return "";
    std::size_t from = a + 4, to = line.find("0D0A", from);
    if (to == std::string::npos || to == from || (to - from) % 2) return "";
    std::string rev;
    for (std::size_t i = from; i < to; i += 2) {
        unsigned v;
        if (std::sscanf(line.substr(i, 2).c_str(), "%2x", &v) != 1) return "";
        rev += static_cast<char>(v);
    }
    return rev;
}

int place_modem_files(const Sandbox& sb) {
    std::string dir = sb.resolve("/etc/vexa/qm_modem");
    struct stat st;
    // Anything already at this path, even a dangling link, leaves the files as they are and counts
    // as success with none placed.
    if (::lstat(dir.c_str(), &st) == 0) return 0;
    if (::mkdir(dir.c_str(), 0755) != 0) return -1;
    for (int i = 0; i < kModemFileCount; ++i) {
        // The x flag makes fopen fail rather than overwrite a file that exists.
        std::FILE* f = std::fopen((dir + "/" + kModemFiles[i].name).c_str(), "wx");
        if (!f) return -1;
        bool ok =
            std::fwrite(kModemFiles[i].bytes, 1, kModemFiles[i].size, f) == kModemFiles[i].size;
        // fclose comes first in the test so that the file is closed even after a short write;
        // buffered data may also fail to reach the disk only at this point.
        if (std::fclose(f) != 0 || !ok) return -1;
    }
    return kModemFileCount;
}

// board_index counts boards within one driver, and zent is tried before mirk. Returns -1 when no
// modem setup has that port.
int Modems::find(const Lab& lab, unsigned board_index, unsigned port) {
    for (Driver d : {Driver::zent, Driver::mirk}) {
        int k = 0;
        for (const Board& b : lab.boards) {
            if (b.driver != d) continue;
            if (static_cast<unsigned>(k) == board_index) {
                for (const ModemSetup& s : b.modems) {
                    if (s.port != port) continue;
                    auto key = std::make_tuple(static_cast<int>(d), k, static_cast<int>(port));
                    auto it = ids_.find(key);
                    // A known modem keeps its state and the setup copied when it was first found;
                    // a setup changed in the lab since then is not taken over.
                    if (it != ids_.end()) return it->second;
                    Modem m;
                    m.setup = s;
                    m.driver = d;
                    m.board = k;
                    m.revision = s.revision;
                    modems_.push_back(m);
                    int id = static_cast<int>(modems_.size()) - 1;
                    ids_[key] = id;
                    return id;
                }
            }
            ++k;
        }
    }
    return -1;
}

std::string Modems::name(int id) const {
    const Modem& m = modems_[id];
    return std::string(driver_name(m.driver)) + ":" + std::to_string(m.board) + ":" +
           std::to_string(m.setup.port);
}

// Accepts the -1 that find gives for no modem and answers false; the other methods index with the
// id unchecked.
bool Modems::refuses(int id, unsigned fail_bit) const {
    return id >= 0 && (modems_[id].setup.fail & fail_bit);
}

void Modems::emit(int id, const std::string& text, std::int64_t at, unsigned speed) {
    Modem& m = modems_[id];
    // Output starts no earlier than the end of what was queued before, so characters never overlap
    // on the line. At 9600 two characters sent at time 0 are due at 1041 and 2082.
    std::int64_t t = std::max(at, m.out_busy_us);
    for (char c : text) {
        t += char_us(speed);
        m.out.emplace_back(t, c);
    }
    m.out_busy_us = t;
    // Answers made for later (an erase, a call) keep the queue in time order.
    std::stable_sort(m.out.begin(), m.out.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    // Collected for the journal as soon as the answer is made, even if its characters are due much
    // later.
    m.answered += text;
}

std::size_t Modems::write(int id, const char* data, std::size_t len, std::int64_t now_us,
                          unsigned speed, Journal& journal) {
    Modem& first = modems_[id];
    std::size_t n = len;
    // The dropped last byte is neither journalled nor acted on, and the smaller return value tells
    // the caller so.
    if ((first.setup.fail & kModemShortWrite) && n > 0) --n;
    journal.line("modem %s received=%s", name(id).c_str(), quoted(std::string(data, n)).c_str());
    // Input also takes line time: a write made while the previous one is still arriving starts
    // after it, although the call itself returns at once.
    std::int64_t t = std::max(now_us, first.in_busy_us);
    // All modems are cleared, and all are looked at after the loop, because bytes for one modem
    // may make another answer, through a call or its connection.
    for (auto& m : modems_) m.answered.clear();
    for (std::size_t i = 0; i < n; ++i) {
        t += char_us(speed);
        byte(id, data[i], t, speed, journal);
    }
    modems_[id].in_busy_us = t;
    for (std::size_t k = 0; k < modems_.size(); ++k) {
        if (modems_[k].answered.empty()) continue;
        journal.line("modem %s answered=%s", name(static_cast<int>(k)).c_str(),
                     quoted(modems_[k].answered).c_str());
        modems_[k].answered.clear();
    }
    return n;
}

// The front is the earliest character because emit keeps the queue sorted. With nothing queued,
// *us is left alone.
bool Modems::next_ready(int id, std::int64_t* us) const {
    const Modem& m = modems_[id];
    if (m.out.empty()) return false;
    *us = m.out.front().first;
    return true;
}

// Stops at the first character not yet due, so it can return fewer than len, or 0, while more is
// still queued.
std::size_t Modems::take(int id, char* out, std::size_t len, std::int64_t now_us) {
    Modem& m = modems_[id];
    std::size_t n = 0;
    while (n < len && !m.out.empty() && m.out.front().first <= now_us) {
        out[n++] = m.out.front().second;
        m.out.pop_front();
    }
    return n;
}

// Drops only unread output. The mode, a half-typed line and a call in progress all outlast the
// close.
void Modems::closed(int id) {
    modems_[id].out.clear();
}

void Modems::byte(int id, char c, std::int64_t at, unsigned speed, Journal& journal) {
    Modem& m = modems_[id];
    if (m.mode == Mode::data) {
        if (c == '+') {
            // Plus signs are held back until it is clear what they are: after "a++b" the peer gets
            // "a" and then "++b". A third in a row returns to command mode but keeps the peer, so
            // the call stands until a hang-up.
            if (++m.plus == 3) {
                m.plus = 0;
                m.mode = Mode::command;
                if (!listed(m.setup.silent, "+++")) emit(id, "\r\nOK\r\n", at, speed);
            }
            return;
        }
        // Plus signs that were not an escape are data after all.
        std::string pass(static_cast<std::size_t>(m.plus), '+');
        pass += c;
        m.plus = 0;
        if (m.peer >= 0) emit(m.peer, pass, at, speed);
        return;
    }
    // X works as a single key at the start of a line, with no line end to wait for. If it is
    // listed as silent or wrong the modem stays in image mode.
    if (m.mode == Mode::image && m.line.empty() && c == 'X') {
        if (listed(m.setup.wrong, "X"))
            emit(id, "\r\nERROR\r\n", at, speed);
        else if (!listed(m.setup.silent, "X")) {
            emit(id, "\r\nREADY\r\n", at, speed);
            m.mode = Mode::reset;
        }
        return;
    }
    if (m.mode == Mode::command && m.echo) emit(id, std::string(1, c), at, speed);
    if (c == '\r' || c == '\n') {
        // Empty lines are skipped, so CR LF ends one line, not two, and line_done can rely on
        // text[0].
        if (!m.line.empty()) line_done(id, at, speed, journal);
        return;
    }
    m.line += c;
}

// False means the command is finished with, unanswered or answered with ERROR, and the caller must
// not carry it out. A command on both lists gets silence.
bool Modems::answers(const Modem& m, const std::string& cmd, int id, std::int64_t at,
                     unsigned speed) {
    if (listed(m.setup.silent, cmd)) return false;
    if (listed(m.setup.wrong, cmd)) {
        emit(id, "\r\nERROR\r\n", at, speed);
        return false;
    }
    return true;
}

void Modems::line_done(int id, std::int64_t at, unsigned speed, Journal& journal) {
    Modem& m = modems_[id];
    std::string text = m.line;
    m.line.clear();
    switch (m.mode) {
        case Mode::command:
            if (text[0] == ':') {
                // A line of the flash loader, kept until the loader starts.
                if ((m.setup.fail & kModemLoaderSilentOnce) && !m.loader_silenced) {
                    m.loader_silenced = true;
                    return;
                }
                emit(id, "\r\nOK\r\n", at, speed);
                return;
            }
            // Commands are accepted in either case here, while the loader and reset words below
            // must match exactly.
            command(id, upper(text), at, speed, journal);
            return;
        case Mode::loader:
            if (text == "REPROGRAM") {
                if (!answers(m, "REPROGRAM", id, at, speed)) return;
                emit(id, "REPROGRAM\r", at, speed);
                // The echo comes at once and the "0" only after the erase: 5000 ms puts it
                // 5,000,000 microseconds later. The mode changes immediately, so image lines sent
                // during the erase are taken, but their dots queue behind the "0".
                emit(id, "0\r\n", at + 1000 * static_cast<std::int64_t>(m.setup.erase_ms), speed);
                modems_[id].mode = Mode::image;
                modems_[id].image_lines = 0;
                modems_[id].image_revision.clear();
            } else {
                emit(id, "\r\nERROR\r\n", at, speed);
            }
            return;
        case Mode::image:
            // The revision is read from the fourth image line alone; the other lines are only
            // counted and acknowledged.
            if (++m.image_lines == 4) m.image_revision = image_line_revision(text);
            if (!(m.setup.fail & kModemImageSilent)) emit(id, ".", at, speed);
            return;
        case Mode::reset:
            if (text == "STARTUP") {
                // Nothing is sent back in any case: a listed STARTUP leaves the modem in reset,
                // and a successful one shows only in the journal.
                if (listed(m.setup.silent, "STARTUP") || listed(m.setup.wrong, "STARTUP")) return;
                // An image without a readable revision leaves the old one in force.
                if (!m.image_revision.empty()) m.revision = m.image_revision;
                m.mode = Mode::command;
                m.echo = true;
                journal.line("modem %s restarted revision=%s", name(id).c_str(),
                             m.revision.c_str());
            } else {
                emit(id, "\r\nERROR\r\n", at, speed);
            }
            return;
        case Mode::data:
            return;
    }
}

void Modems::command(int id, const std::string& cmd, std::int64_t at, unsigned speed,
                     Journal& journal) {
    Modem& m = modems_[id];
    // Needed before the lookup, since known_modem_command also accepts words such as REPROGRAM
    // that are no commands in this mode.
    if (cmd.compare(0, 2, "AT") != 0) {
        emit(id, "\r\nERROR\r\n", at, speed);
        return;
    }
    bool known = known_modem_command(cmd) || cmd == "ATE1";
    if (!known) {
        emit(id, "\r\nERROR\r\n", at, speed);
        return;
    }
    if (!answers(m, cmd, id, at, speed)) return;
    const std::string ok = "\r\nOK\r\n";
    if (cmd == "AT&F" || cmd == "ATE1") {
        m.echo = true;
        emit(id, ok, at, speed);
    } else if (cmd == "ATE0") {
        m.echo = false;
        emit(id, ok, at, speed);
    } else if (cmd == "AT-V-N") {
        const std::string& c = m.setup.chipset;
        if (c == "1633")
            emit(id, "\r\nI34A2038-V34\r\n" + ok, at, speed);
        else if (c == "1634ac")
            emit(id, "\r\nIC02069-V90\r\n" + ok, at, speed);
        else if (c == "1634ae")
            emit(id, "\r\nIE02069-V92\r\n" + m.revision + "\r\n" + ok, at, speed);
        else
            emit(id, ok, at, speed);
    } else if (cmd == "AT#C#C0000#") {
        m.mode = Mode::loader;
        emit(id, "\r\nREADY\r\n", at, speed);
    } else if (cmd == "ATD" || cmd == "ATA") {
        // No answer is sent yet. If no partner is waiting, the call stays pending until the other
        // modem's ATD or ATA finds it.
        m.call = cmd == "ATD" ? Call::dialling : Call::answering;
        m.call_us = at;
        try_call(id, at, speed);
    } else if (cmd == "ATZ") {
        hang_up(id, at, speed);
        m.echo = true;
        emit(id, ok, at, speed);
    } else {
        emit(id, ok, at, speed);  // AT&F&W0&W1, ATS64=10X3&D2
    }
}

// A dialling modem and an answering one of the same concentrator connect,
// whichever of its modules each sits on.
void Modems::try_call(int id, std::int64_t at, unsigned speed) {
    Modem& m = modems_[id];
    for (std::size_t k = 0; k < modems_.size(); ++k) {
        Modem& o = modems_[k];
        if (static_cast<int>(k) == id || o.driver != m.driver || o.board != m.board ||
            o.setup.conc != m.setup.conc || o.peer >= 0 || o.call == Call::none || o.call == m.call)
            continue;
        std::int64_t when =
            at + 1000 * static_cast<std::int64_t>(std::max(m.setup.connect_ms, o.setup.connect_ms));
        bool fails = (m.setup.fail | o.setup.fail) & kModemNoConnect;
        const char* text = fails ? "\r\nNO CARRIER\r\n" : "\r\nCONNECT 38400\r\n";
        m.call = o.call = Call::none;
        if (!fails) {
            m.peer = static_cast<int>(k);
            o.peer = id;
            m.mode = o.mode = Mode::data;
        }
        emit(id, text, when, speed);
        emit(static_cast<int>(k), text, when, speed);
        return;
    }
}

// Cancels a pending call, or ends a connected one by putting the peer back in command mode with NO
// CARRIER. The caller's own mode is not touched, as ATZ is only reached in command mode.
void Modems::hang_up(int id, std::int64_t at, unsigned speed) {
    Modem& m = modems_[id];
    m.call = Call::none;
    if (m.peer < 0) return;
    Modem& o = modems_[m.peer];
    o.peer = -1;
    o.mode = Mode::command;
    emit(m.peer, "\r\nNO CARRIER\r\n", at, speed);
    // Cleared last, because the lines above still use it to reach the other modem.
    m.peer = -1;
}

}  // namespace lab
