// The catalogue of flash images: their names as the directory lists them,
// the revision each carries in its fourth line, and revision comparison.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "modem/modem.h"
#include "platform/host.h"
#include "settings/settings.h"

namespace {

constexpr int kLineBuf = 256;
const char* const kInvalid = "Invalid";
const char* const kNoRevision = "00.00";

// Reads one whitespace-separated name; false at the end. A name longer than
// its slot is kept cut, and *cut says so.
bool read_name(std::FILE* p, char* out, bool* cut) {
    int c;
    do c = std::fgetc(p);
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r');
    if (c == EOF) return false;
    int n = 0;
    *cut = false;
    for (; c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r'; c = std::fgetc(p)) {
        if (n < FLR_NAME - 1)
            out[n++] = static_cast<char>(c);
        else
            *cut = true;
    }
    out[n] = '\0';
    return true;
}

// Two hex digits per character, the most significant character first.
void put_chars(char*& out, unsigned value, int chars) {
    for (int i = chars - 1; i >= 0; --i) *out++ = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A revision text is hex digits, two per character, and every character a
// printable one: the conversions alone also take a sign, a blank or fewer
// digits, and would put a NUL or a control byte into the revision shown.
bool revision_digits(const char* text, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    for (std::size_t i = 0; i + 1 < len; i += 2) {
        char pair[3] = {text[i], text[i + 1], '\0'};
        unsigned long c = std::strtoul(pair, nullptr, 16);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// The revision of an image from its fourth line: between two "0D0A" the
// revision in hex-encoded ASCII, and twenty characters after its start the
// marker "00000001".
void line_revision(const char* line, char* rev) {
    std::strcpy(rev, kInvalid);
    if (line[0] != ':') return;
    const char* mark = std::strstr(line + 1, "0D0A");
    const char* text = mark ? mark + 4 : nullptr;
    if (!text || !*text) {
        std::strcpy(rev, kNoRevision);
        return;
    }
    const char* end = std::strstr(text, "0D0A");
    if (!end || end == text) {
        std::strcpy(rev, kNoRevision);
        return;
    }
    std::size_t len = static_cast<std::size_t>(end - text);
    char digits[16];
    unsigned major = 0, minor = 0;
    int got = 0;
    if ((len == 10 || len == 12 || len == 14) && revision_digits(text, len)) {
        std::memcpy(digits, text, len);
        digits[len] = '\0';
        // Eight hex digits at most fit an unsigned, and got says whether
        // both numbers were read.
        // NOLINTBEGIN(cert-err34-c)
        if (len == 10) got = std::sscanf(digits, "%4x2E%4x", &major, &minor);
        if (len == 12) got = std::sscanf(digits, "%4x2E%6x", &major, &minor);
        if (len == 14) got = std::sscanf(digits, "%4x2E%8x", &major, &minor);
        // NOLINTEND(cert-err34-c)
    }
    if (got != 2) {
        std::strcpy(rev, kNoRevision);
        return;
    }
    char* out = rev;
    put_chars(out, major, 2);
    *out++ = '.';
    put_chars(out, minor, static_cast<int>(len - 6) / 2);
    *out = '\0';
    if (std::strlen(text) < 28 || std::strncmp(text + 20, "00000001", 8) != 0)
        std::strcpy(rev, kInvalid);
}

void file_revision(const char* name, char* rev) {
    host::Host& h = host::current();
    char path[1024];
    std::snprintf(path, sizeof path, "%s%s", modem_dir, name);
    std::strcpy(rev, kInvalid);
    std::FILE* f = h.fopen(path, "r");
    if (!f) return;
    char line[kLineBuf];
    int lines = 0;
    while (lines < 4 && std::fgets(line, sizeof line, f)) ++lines;
    h.fclose(f);
    if (lines < 4) return;
    line[std::strcspn(line, "\r\n")] = '\0';
    line_revision(line, rev);
}

}  // namespace

FlashCatalogue get_flr_name() {
    host::Host& h = host::current();
    FlashCatalogue c;
    char command[256];
    std::snprintf(command, sizeof command, "cd %s 2>/dev/null;ls *.flrom 2>/dev/null", modem_dir);
    std::FILE* p = h.popen(command, "r");
    if (!p) return c;
    bool cut[MAX_FLASHROMS] = {};
    while (c.flashrom_c < MAX_FLASHROMS &&
           read_name(p, c.flashrom_n[c.flashrom_c], &cut[c.flashrom_c]))
        ++c.flashrom_c;
    h.pclose(p);
    for (int j = 0; j < c.flashrom_c; ++j) {
        std::strcpy(c.loader_n[j], flashrom_loader);
        // A name cut to its slot names no file that could be loaded.
        if (cut[j])
            std::strcpy(c.flashrom_r[j], kInvalid);
        else
            file_revision(c.flashrom_n[j], c.flashrom_r[j]);
    }
    trace_heading("get_flr");
    trace("flashrom_c=%d\n", c.flashrom_c);
    for (int j = 0; j < c.flashrom_c; ++j)
        trace("file %d =%s, Rev=%s\n", j, c.flashrom_n[j], c.flashrom_r[j]);
    trace_flush();
    return c;
}

bool FlashCatalogue::usable(int j) const {
    return j >= 0 && j < flashrom_c && std::strcmp(flashrom_r[j], kInvalid) != 0;
}

int compare_revs(const char* modem_rev, const char* file_rev) {
    char m[16], f[16];
    std::snprintf(m, sizeof m, "%s", modem_rev);
    std::snprintf(f, sizeof f, "%s", file_rev);
    // 1.2 and 1.200 are the same revision once both have seven characters.
    for (char* t : {m, f}) {
        std::size_t n = std::strlen(t);
        while (n < 7) t[n++] = '0';
        t[n] = '\0';
    }
    int m_major = 0, m_minor = 0, f_major = 0, f_minor = 0;
    // Two and four digits fit an int; a number not read stays 0.
    // NOLINTBEGIN(cert-err34-c)
    std::sscanf(m, "%2d.%4d", &m_major, &m_minor);
    std::sscanf(f, "%2d.%4d", &f_major, &f_minor);
    // NOLINTEND(cert-err34-c)
    if (m_major != f_major) return m_major > f_major ? -1 : 1;
    if (m_minor != f_minor) return m_minor > f_minor ? -1 : 1;
    return 0;
}

char* copylist(const char* path, long* size) {
    host::Host& h = host::current();
    *size = 0;
    std::FILE* f = h.fopen(path, "r");
    if (!f) return nullptr;
    long n = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) n = std::ftell(f);
    // An image or loader is a few hundred kilobytes; a file past the limit
    // is not one and is not read into memory.
    if (n < 0 || n > QM_MAX_FILE || std::fseek(f, 0, SEEK_SET) != 0) {
        h.fclose(f);
        return nullptr;
    }
    char* data = new (std::nothrow) char[static_cast<std::size_t>(n) + 1];
    if (!data) {
        h.fclose(f);
        return nullptr;
    }
    std::size_t got = std::fread(data, 1, static_cast<std::size_t>(n), f);
    h.fclose(f);
    if (got != static_cast<std::size_t>(n)) {
        delete[] data;
        return nullptr;
    }
    data[n] = '\0';
    for (long i = 0; i < n; ++i)
        if (data[i] == '\n') data[i] = '\0';
    *size = n;
    return data;
}
