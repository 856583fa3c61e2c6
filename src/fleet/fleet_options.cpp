// The options after --watch and --check. Each long option may be shortened
// to a prefix no other of its mode shares, as the rest of the command line's;
// a value follows its option as the next argument or after "=".
#include <cstring>

#include "fleet/fleet.h"

namespace {

struct Known {
    const char* name;  // "--interval", "-w"
    bool value;
    int key;
};

// The option argv[*i] names, its value taken: the key, or -1 with why.
int take(const Known* known, int argc, const char* const* argv, int* i, std::string* value,
         std::string* why) {
    std::string arg = argv[*i];
    std::string given = arg, inline_value;
    bool has_inline = false;
    const std::size_t eq = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
        given = arg.substr(0, eq);
        inline_value = arg.substr(eq + 1);
        has_inline = true;
    }
    const Known* found = nullptr;
    int matches = 0;
    for (const Known* k = known; k->name; ++k) {
        if (given == k->name) {
            found = k;
            matches = 1;
            break;
        }
        if (given.size() > 2 && given.compare(0, 2, "--") == 0 &&
            std::strncmp(k->name, given.c_str(), given.size()) == 0) {
            found = k;
            ++matches;
        }
    }
    if (matches != 1) {
        *why = (matches ? "ambiguous option " : "unknown option ") + given;
        return -1;
    }
    if (!found->value) {
        if (has_inline) {
            *why = std::string(found->name) + " takes no value";
            return -1;
        }
        return found->key;
    }
    if (has_inline) {
        *value = inline_value;
    } else if (*i + 1 < argc) {
        *value = argv[++*i];
    } else {
        *why = std::string(found->name) + " needs a value";
        return -1;
    }
    return found->key;
}

bool adapter_number(const std::string& text, int* out, std::string* why) {
    bool digits = !text.empty() && text.size() <= 4;
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    if (!digits || std::stoi(text) < 1) {
        *why = "\"" + text + "\" is not an adapter number";
        return false;
    }
    *out = std::stoi(text);
    return true;
}

// Seconds as a decimal ("1", "0.5", ".25"), to milliseconds.
bool seconds_ms(const std::string& text, int* out) {
    if (text.empty() || text.size() > 12) return false;
    long whole = 0, frac = 0, scale = 1000;
    bool point = false, digit = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
            if (!point) {
                whole = whole * 10 + (c - '0');
            } else if (scale > 1) {
                scale /= 10;
                frac += (c - '0') * scale;
            }
        } else {
            return false;
        }
        if (whole > 86400) return false;
    }
    if (!digit) return false;
    *out = static_cast<int>(whole * 1000 + frac);
    return true;
}

enum { kInterval, kJson, kExec, kSyslog, kWarning, kCritical };

const Known kWatchOptions[] = {{"--interval", true, kInterval},
                               {"--json", false, kJson},
                               {"--exec", true, kExec},
                               {"--syslog", false, kSyslog},
                               {nullptr, false, 0}};
const Known kCheckOptions[] = {{"--warning", true, kWarning},
                               {"--critical", true, kCritical},
                               {"-w", true, kWarning},
                               {"-c", true, kCritical},
                               {nullptr, false, 0}};

// A lone ADAPTER operand: at most one.
bool operand(const std::string& arg, bool* seen, int* adapter, std::string* why) {
    if (*seen) {
        *why = "one ADAPTER at most: " + arg;
        return false;
    }
    *seen = true;
    return adapter_number(arg, adapter, why);
}

}  // namespace

bool parse_watch_options(int argc, const char* const* argv, WatchOptions* out, std::string* why) {
    WatchOptions o;
    bool seen = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.empty() || arg[0] != '-') {
            if (!operand(arg, &seen, &o.adapter, why)) return false;
            continue;
        }
        std::string value;
        switch (take(kWatchOptions, argc, argv, &i, &value, why)) {
            case kInterval:
                if (!seconds_ms(value, &o.interval_ms) || o.interval_ms < 100) {
                    *why = "--interval " + value + ": seconds, at least 0.1 (at most 86400)";
                    return false;
                }
                break;
            case kJson:
                o.json = true;
                break;
            case kExec:
                if (value.empty()) {
                    *why = "--exec needs a program";
                    return false;
                }
                o.exec = value;
                break;
            case kSyslog:
                o.syslog = true;
                break;
            default:
                return false;
        }
    }
    *out = o;
    return true;
}

bool parse_check_options(int argc, const char* const* argv, CheckOptions* out, std::string* why) {
    CheckOptions o;
    bool seen = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.empty() || arg[0] != '-') {
            if (!operand(arg, &seen, &o.adapter, why)) return false;
            continue;
        }
        std::string value;
        const int key = take(kCheckOptions, argc, argv, &i, &value, why);
        if (key < 0) return false;
        Range* r = key == kWarning ? &o.warning : &o.critical;
        if (!parse_range(value, r, why)) {
            *why = std::string(key == kWarning ? "--warning: " : "--critical: ") + *why;
            return false;
        }
    }
    *out = o;
    return true;
}
