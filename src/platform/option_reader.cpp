#include "platform/option_reader.h"

#include <getopt.h>

#include <vector>

namespace host {

OptionReader::OptionReader(int argc, char** argv, const char* shorts, const LongOption* longs)
    : argc_(argc), argv_(argv), shorts_(shorts), longs_(longs) {
    optind = 0;  // glibc: 0 begins a fresh scan, also after an earlier one in this process
    opterr = 0;
}

int OptionReader::next() {
    std::vector<option> table;
    for (const LongOption* l = longs_; l && l->name; ++l)
        table.push_back({l->name, l->value ? required_argument : no_argument, nullptr, l->key});
    table.push_back({nullptr, 0, nullptr, 0});
    const int c = getopt_long(argc_, argv_, shorts_, table.data(), nullptr);
    value_ = c == '?' ? nullptr : optarg;
    refused_ = c == '?' ? optopt : 0;
    index_ = optind;
    return c;
}

}  // namespace host
