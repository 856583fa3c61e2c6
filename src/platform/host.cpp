#include "platform/host.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace host {

namespace {
Host* installed = nullptr;
}

Host& current() {
    return installed ? *installed : posix();
}

void install(Host* h) {
    installed = h;
}

void record(bool failed, const char* what, const char* outcome, const char* message) {
    Host& h = current();
    char ids[48];
    int login = h.login_uid();
    if (login >= 0)
        std::snprintf(ids, sizeof ids, "uid=%d login_uid=%d", h.getuid(), login);
    else
        std::snprintf(ids, sizeof ids, "uid=%d", h.getuid());
    std::string text = std::string(what) + " " + ids + " outcome=" + outcome;
    if (message) {
        text += " message=\"";
        for (const char* p = message; *p; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\') {
                text += '\\';
                text += static_cast<char>(c);
            } else if (c < 0x20 || c == 0x7F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\x%02x", c);
                text += esc;
            } else {
                text += static_cast<char>(c);
            }
        }
        text += '"';
    }
    h.record_action(failed, text.c_str());
}

void Host::ignore_interrupt() {
    posix().ignore_interrupt();
}

const char* Host::getenv(const char* name) {
    return posix().getenv(name);
}

int Host::setenv(const char* name, const char* value) {
    return posix().setenv(name, value);
}

const char* Host::codeset() {
    return posix().codeset();
}

void utc_text(std::time_t when, char* buf, std::size_t size) {
    if (size == 0) return;
    buf[0] = '\0';
    std::tm tm{};
    if (gmtime_r(&when, &tm)) std::strftime(buf, size, "%Y-%m-%d %H:%M:%S UTC", &tm);
}

}  // namespace host
