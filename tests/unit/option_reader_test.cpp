// The host's option reader: short and long options, their values, what it
// refuses, and a new scan after an earlier one.
#include "platform/option_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum { kReport = 1000, kOutput, kQuiet };

const host::LongOption kLongs[] = {
    {"report", false, kReport},
    {"output", true, kOutput},
    {"quiet", false, kQuiet},
    {nullptr, false, 0},
};

// Every option the reader gives for a command line, as "key=value" or
// "?key" for a refusal, then "|index" of the first argument not read.
std::string read_all(std::vector<std::string> args, const char* shorts = "f:dm") {
    args.insert(args.begin(), "kiv");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    host::OptionReader reader(static_cast<int>(args.size()), argv.data(), shorts, kLongs);
    std::string out;
    int c;
    while ((c = reader.next()) != -1) {
        if (!out.empty()) out += ' ';
        if (c == '?') {
            out += "?" + std::to_string(reader.refused());
            EXPECT_EQ(reader.value(), nullptr);
        } else {
            out += std::to_string(c);
            if (reader.value()) out += std::string("=") + reader.value();
        }
    }
    return out + "|" + std::to_string(reader.index());
}

TEST(OptionReader, ReadsShortAndLongOptionsAndRefusesWhatItDoesNotKnow) {
    struct Case {
        std::vector<std::string> args;
        const char* shorts;
        std::string want;
    };
    const std::string f = std::to_string('f'), d = std::to_string('d');
    const std::string r = std::to_string(kReport), o = std::to_string(kOutput);
    const std::string q = std::to_string(kQuiet);
    const Case cases[] = {
        {{"-d", "-f", "log", "-flog2"}, "f:dm", d + " " + f + "=log " + f + "=log2|5"},
        {{"--report", "--output=a.txt", "--output", "b.txt"},
         "f:dm",
         r + " " + o + "=a.txt " + o + "=b.txt|5"},
        {{"-d", "--quiet", "-f", "x"}, "f:dm", d + " " + q + " " + f + "=x|5"},
        // A long option's value may begin with a dash: it is the value.
        {{"--output", "-d"}, "f:dm", o + "=-d|3"},
        // Unknown: a short option names itself, a long one is 0.
        {{"-z", "--nosuch", "-d"}, "f:dm", "?" + std::to_string('z') + " ?0 " + d + "|4"},
        // Without its value: the option that lacked it.
        {{"--output"}, "f:dm", "?" + o + "|2"},
        {{"-f"}, "f:dm", "?" + f + "|2"},
        // '+': the options end at the first operand.
        {{"-d", "operand", "--quiet"}, "+f:dm", d + "|2"},
        {{"--", "-d"}, "+f:dm", "|2"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + ' ';
        EXPECT_EQ(read_all(c.args, c.shorts), c.want) << line;
    }
}

TEST(OptionReader, ANewReaderScansFromTheStart) {
    // The C library keeps its place in the process: a second reader over a
    // second command line must not start where the first one stopped, nor
    // inside the cluster of short options it left half read.
    std::vector<std::string> first{"kiv", "-dm", "-f", "a"};
    std::vector<char*> argv1;
    for (auto& a : first) argv1.push_back(&a[0]);
    argv1.push_back(nullptr);
    host::OptionReader one(4, argv1.data(), "f:dm", kLongs);
    EXPECT_EQ(one.next(), 'd');  // 'm' of the cluster left unread

    EXPECT_EQ(read_all({"-f", "b", "--quiet"}),
              std::to_string('f') + "=b " + std::to_string(kQuiet) + "|4");
}

}  // namespace
