#include "report/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "report/report.h"
#include "settings/settings.h"

std::string word(const std::string& text) {
    if (text.empty()) return "-";
    std::string w = text;
    for (char& c : w)
        if (c == ' ') c = '_';
    return w;
}

std::string Table::text() const {
    std::vector<std::size_t> width;
    for (const auto& r : rows_)
        for (std::size_t i = 0; i < r.size(); ++i) {
            if (width.size() <= i) width.push_back(0);
            if (r[i].size() > width[i]) width[i] = r[i].size();
        }
    std::string out;
    for (const auto& r : rows_) {
        for (std::size_t i = 0; i < r.size(); ++i) {
            out += r[i];
            if (i + 1 < r.size()) out.append(width[i] - r[i].size() + 1, ' ');
        }
        out += '\n';
    }
    return out;
}

std::string pairs(const std::vector<std::pair<std::string, std::string>>& lines) {
    std::size_t width = 0;
    for (const auto& [k, v] : lines)
        if (k.size() > width) width = k.size();
    std::string out;
    for (const auto& [k, v] : lines) {
        out += k;
        out.append(width - k.size() + 1, ' ');
        out += v.empty() ? "-" : v;
        out += '\n';
    }
    return out;
}

std::string json_text(const Json& doc) {
    // Every text is the program's own or the boards' ASCII; a stray byte
    // would be replaced rather than end the program.
    return doc.dump(2, ' ', true, nlohmann::json::error_handler_t::replace) + "\n";
}

Json json_head(const char* mode, const std::string& why) {
    Json doc;
    doc["program"] = "kiv";
    doc["version"] = VERSION;
    doc["mode"] = mode;
    doc["ok"] = why.empty();
    doc["reason"] = why.empty() ? Json(nullptr) : Json(why);
    return doc;
}

int refuse(const char* mode, bool json, int status, const std::string& why, const char* program) {
    std::fprintf(stderr, "%s: %s\n", program, why.c_str());
    if (!json || status == 1) return status;
    return put_out(json_text(json_head(mode, why)), program) ? status : REPORT_NOT_WRITTEN;
}

void add_reason(std::string* reasons, const std::string& why) {
    if (why.empty()) return;
    if (!reasons->empty()) *reasons += "; ";
    *reasons += why;
}

bool put_out(const std::string& text, const char* program) {
    errno = 0;
    bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    written = std::fflush(stdout) == 0 && written;
    if (!written)
        std::fprintf(stderr, "%s: standard output: %s\n", program,
                     errno ? std::strerror(errno) : "cannot be written");
    return written;
}
