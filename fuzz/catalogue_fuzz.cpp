// The firmware catalogue: the listing of the modem directory and the images
// behind it, from the input, through get_flr_name (twice: the catalogue it
// returns depends on nothing else), then compare_revs over the revisions
// found and the names listed.
//
// Input: the listing (what the shell's ls prints) up to a NUL, then the
// images, one per listed name in order, each ended by a NUL. A name listed
// twice keeps its first image; a name without one has no file.
#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fake_host.h"
#include "fuzz_input.h"
#include "mem_file.h"
#include "modem/modem.h"

namespace {

// The modem directory's listing comes from the pipe, its files from memory.
class CatalogueHost : public FakeHost {
public:
    std::string listing;
    std::map<std::string, std::string> files;
    int listings = 0;

    std::FILE* popen(const char* command, const char* mode) override {
        FUZZ_CHECK(std::strcmp(mode, "r") == 0);
        FUZZ_CHECK(
            std::strcmp(command, "cd /etc/vexa/qm_modem/ 2>/dev/null;ls *.flrom 2>/dev/null") == 0);
        ++listings;
        memfile::Plan s;
        s.bytes = listing;
        return memfile::open(s);
    }
    int pclose(std::FILE* f) override { return std::fclose(f); }
    std::FILE* fopen(const char* path, const char* mode) override {
        FUZZ_CHECK(std::strcmp(mode, "r") == 0);
        FUZZ_CHECK(std::strncmp(path, modem_dir, std::strlen(modem_dir)) == 0);
        auto it = files.find(path + std::strlen(modem_dir));
        if (it == files.end()) return nullptr;
        memfile::Plan s;
        s.bytes = it->second;
        return memfile::open(s);
    }
};

CatalogueHost& stage_host() {
    static CatalogueHost* h = [] {
        auto* c = new CatalogueHost;
        host::install(c);
        return c;
    }();
    return *h;
}

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> w;
    for (std::size_t i = 0; i < s.size();) {
        while (i < s.size() && blank(s[i])) ++i;
        std::size_t start = i;
        while (i < s.size() && !blank(s[i])) ++i;
        if (i > start) w.push_back(s.substr(start, i - start));
    }
    return w;
}

// The fourth line as the reader gets it: lines of at most 255 characters
// (a longer one counts as several), up to its first NUL or line end; false
// when the file has fewer than four.
bool fourth_line(const std::string& file, std::string* line) {
    std::size_t at = 0;
    for (int n = 0; n < 4; ++n) {
        if (at >= file.size()) return false;
        std::size_t end = at;
        while (end < file.size() && end - at < 255 && file[end] != '\n') ++end;
        if (end < file.size() && file[end] == '\n' && end - at < 255) ++end;
        *line = file.substr(at, end - at);
        at = end;
    }
    *line = line->substr(0, std::strcspn(line->c_str(), "\r\n"));
    return true;
}

bool terminated(const char* slot) {
    return std::memchr(slot, '\0', FLR_NAME) != nullptr;
}

bool empty(const char* slot) {
    for (int i = 0; i < FLR_NAME; ++i)
        if (slot[i] != '\0') return false;
    return true;
}

// "Invalid", "00.00", or two characters, '.', and two to four characters,
// each a printable character: what the selection screen and the report show.
bool revision_form(const char* rev) {
    if (std::strcmp(rev, "Invalid") == 0 || std::strcmp(rev, "00.00") == 0) return true;
    const std::size_t n = std::strlen(rev);
    if (n < 5 || n > 7 || rev[2] != '.') return false;
    for (std::size_t i = 0; i < n; ++i)
        if (i != 2 && (rev[i] < 0x20 || rev[i] > 0x7E)) return false;
    return true;
}

// What compare_revs promises for any two texts: a result of -1, 0 or 1,
// the same answer both ways round, and equality of a text with itself and
// with itself extended by a '0' while it is shorter than seven characters.
void check_compare(const char* a, const char* b) {
    const int ab = compare_revs(a, b), ba = compare_revs(b, a);
    FUZZ_CHECK(ab >= -1 && ab <= 1);
    FUZZ_CHECK(ab == -ba);
    FUZZ_CHECK(compare_revs(a, a) == 0);
    if (std::strlen(a) < 7) FUZZ_CHECK(compare_revs(a, (std::string(a) + "0").c_str()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CatalogueHost& h = stage_host();
    FuzzInput in(data, size);
    h.listing = in.until('\0');
    h.files.clear();
    const std::vector<std::string> names = words(h.listing);
    for (const std::string& n : names) {
        if (!in.left()) break;
        h.files.emplace(n, in.until('\0'));
    }

    const int listings = h.listings;
    const FlashCatalogue c = get_flr_name();

    FUZZ_CHECK(h.listings == listings + 1);
    const int expected =
        names.size() < MAX_FLASHROMS ? static_cast<int>(names.size()) : MAX_FLASHROMS;
    FUZZ_CHECK(c.flashrom_c == expected);
    // The catalogue is a value of what was read: read again, it is the same
    // to the byte, and the slots past its entries are empty.
    const FlashCatalogue again = get_flr_name();
    FUZZ_CHECK(std::memcmp(&c, &again, sizeof c) == 0);
    for (int j = c.flashrom_c; j < MAX_FLASHROMS; ++j)
        FUZZ_CHECK(empty(c.flashrom_n[j]) && empty(c.flashrom_r[j]) && empty(c.loader_n[j]));
    for (int j = 0; j < c.flashrom_c; ++j) {
        FUZZ_CHECK(terminated(c.flashrom_n[j]) && terminated(c.flashrom_r[j]) &&
                   terminated(c.loader_n[j]));
        FUZZ_CHECK(names[j].substr(0, FLR_NAME - 1) == c.flashrom_n[j]);
        FUZZ_CHECK(std::strcmp(c.loader_n[j], "flashrom.loader") == 0);
        const char* rev = c.flashrom_r[j];
        FUZZ_CHECK(c.usable(j) == (std::strcmp(rev, "Invalid") != 0));
        FUZZ_CHECK(revision_form(rev));
        // A name cut to its slot, a missing file, one of fewer than four
        // lines or a fourth line that is no record is never a revision.
        auto file = h.files.find(names[j]);
        std::string line;
        const bool record = names[j].size() < FLR_NAME && file != h.files.end() &&
                            fourth_line(file->second, &line) && !line.empty() && line[0] == ':';
        if (!record) FUZZ_CHECK(std::strcmp(rev, "Invalid") == 0);
        // A decoded revision came from between two "0D0A" of a line that
        // carries the marker after them.
        if (std::strcmp(rev, "Invalid") != 0 && std::strcmp(rev, "00.00") != 0) {
            const std::size_t open = line.find("0D0A", 1);
            FUZZ_CHECK(open != std::string::npos);
            const std::size_t close = line.find("0D0A", open + 4);
            FUZZ_CHECK(close != std::string::npos);
            FUZZ_CHECK(line.size() >= open + 4 + 20 + 8);
            FUZZ_CHECK(line.compare(open + 4 + 20, 8, "00000001") == 0);
        }
        check_compare(rev, "00.00");
        check_compare(rev, c.flashrom_r[0]);
    }
    // compare_revs also gets texts no decoder made: the modem's own answer.
    for (std::size_t i = 0; i + 1 < names.size() && i < 8; ++i)
        check_compare(names[i].c_str(), names[i + 1].c_str());
    return 0;
}
