// Every screen's first paint, and the repaint when a deeper screen is left,
// cell by cell on four terminal descriptions: the characters, colours and
// attributes the terminal shows must be the ones recorded in tests/e2e/paints/
// (what the screens drew before their paints were made cheaper). Each route
// walks through several screens in one run of the program.
//
// KIV_E2E_RECORD_PAINTS=1 writes the files from the screens instead.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "harness.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// A screen as a text: for each row the characters, then the looks of its cells
// as letters, which the lines at the head name ("A white on black, plain").
std::string cells_text(const Screen& s) {
    std::map<std::string, char> letters;
    std::string head, body;
    for (int r = 0; r < s.rows(); ++r) {
        std::string text, looks;
        for (int c = 0; c < s.cols(); ++c) {
            Cell cell = s.cell(r, c);
            text += cell.text.empty() ? "" : cell.text;
            std::string look = colour_name(cell.fg) + " on " + colour_name(cell.bg) + ", " +
                               attr_names(cell.attrs);
            auto it = letters.find(look);
            if (it == letters.end()) {
                char l = static_cast<char>(letters.size() < 26 ? 'A' + letters.size()
                                                               : 'a' + letters.size() - 26);
                it = letters.emplace(look, l).first;
                head += std::string(1, l) + " " + look + "\n";
            }
            looks += it->second;
        }
        body += "|" + text + "|\n|" + looks + "|\n";
    }
    return head + "--\n" + body;
}

// The differing cells, at most a screenful of them, for the failure message.
std::string differences(const std::string& want, const std::string& got) {
    auto rows = [](const std::string& t) {
        std::vector<std::string> out;
        std::string line;
        std::istringstream in(t.substr(t.find("--\n") + 3));
        while (std::getline(in, line)) out.push_back(line);
        return out;
    };
    auto legend = [](const std::string& t) {
        std::map<char, std::string> out;
        std::istringstream in(t.substr(0, t.find("--\n")));
        std::string line;
        while (std::getline(in, line))
            if (line.size() > 2) out[line[0]] = line.substr(2);
        return out;
    };
    std::vector<std::string> w = rows(want), g = rows(got);
    std::map<char, std::string> wl = legend(want), gl = legend(got);
    std::string out;
    int shown = 0;
    for (std::size_t i = 0; i + 1 < w.size() && i + 1 < g.size() && shown < 24; i += 2) {
        if (w[i] != g[i]) {
            out += "row " + std::to_string(i / 2) + " text:\n  want " + w[i] + "\n  got  " + g[i] +
                   "\n";
            ++shown;
        }
        for (std::size_t c = 1; c + 1 < w[i + 1].size() && c + 1 < g[i + 1].size(); ++c)
            if (wl[w[i + 1][c]] != gl[g[i + 1][c]] && shown < 24) {
                out += "row " + std::to_string(i / 2) + " column " + std::to_string(c - 1) +
                       ": want " + wl[w[i + 1][c]] + ", got " + gl[g[i + 1][c]] + "\n";
                ++shown;
            }
    }
    if (w.size() != g.size()) out += "the screens have different sizes\n";
    return out;
}

struct Step {
    const char* keys;  // typed as they are
    const char* text;  // on the screen once the step's screen is drawn; nullptr: none needed
    const char* name;  // the screen recorded after the step
};

struct Route {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    const char* lab;  // a file under the source tree; nullptr: the default lab
    std::vector<Step> steps;
    Env env = {};  // over the harness's
};

// The routes of bench/serial_cost.py, and the legend.
const Route kRoutes[] = {
    {"default_lab",
     "kiv-sim",
     {"-m"},
     nullptr,
     {{"", "Lumo (ISA)", "identify"},
      {"?", "Continue", "help"},
      {"\x1b", "Lumo (ISA)", "identify_after_help"},
      {"j\r", "Status", "adapter"},
      {"\r", nullptr, "line_config"},
      {"\x1b", "Status", "adapter_after_line_config"},
      {"\x1b", "Lumo (ISA)", "identify_after_adapter"},
      {"jjj\r", "LoopBack", "direct_channel"},
      {"\x1b", "Lumo (ISA)", "identify_after_channel"}}},
    {"nine_concentrators",
     "kiv-sim",
     {"-m"},
     "bench/labs/nine-concentrators.toml",
     {{"", "K/M", "identify_nine"},
      {"\r", "Press ANY key", "adapter_too_tall"},
      {" ", "condensed", "condensed_question"},
      {"y", "Status", "concentrator"},
      {"s", "Zero", "counters"},
      {"\x1b", "Status", "concentrator_after_counters"},
      {"l\r", "LoopBack", "channel"},
      {"\x1b", "Status", "concentrator_after_channel"}}},
    {"module",
     "kiv-module-entry",
     {"-m", "16qm,16", "M4qm,4,modem", "8qm ,8"},
     nullptr,
     {{"", "Adapt KBL Line", "module"}}},
    // The ports overview of the nine concentrators' 112 still ports, the
    // channel screen from it and back; on the real seconds, so that each
    // row's age reads "<1m" whatever the load.
    {"overview",
     "kiv-sim",
     {"-m"},
     "bench/labs/nine-concentrators.toml",
     {{"p", "Since", "overview"},
      {"jj\r", "LoopBack", "channel_from_overview"},
      {"\x1b", "RETURN=Channel", "overview_after_channel"},
      {"\x1b", "RETURN=Accept", "identify_after_overview"}},
     real_waits()},
    {"legend",
     "kiv-sim",
     {},
     nullptr,
     {{"", "Press ANY key to continue", "legend"}, {" ", "Lumo (ISA)", "identify_after_legend"}}},
};

struct Case {
    const Route* route;
    const char* term;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.route->name << " on " << c.term;
}

std::string case_name(const ::testing::TestParamInfo<Case>& p) {
    return std::string(p.param.route->name) + "_" + p.param.term;
}

std::vector<Case> all_cases() {
    std::vector<Case> out;
    for (const Route& r : kRoutes)
        for (const char* t : {"xterm", "vt220", "vt100", "linux"}) out.push_back({&r, t});
    return out;
}

class FirstPaint : public Session, public ::testing::WithParamInterface<Case> {};

TEST_P(FirstPaint, ShowsTheCellsItAlwaysShowed) {
    const Case& c = GetParam();
    const char* src = std::getenv("KIV_SOURCE_DIR");
    ASSERT_TRUE(src) << "KIV_SOURCE_DIR names the source tree";
    const bool record = std::getenv("KIV_E2E_RECORD_PAINTS") != nullptr;
    Launch l;
    l.program = c.route->program;
    l.args = c.route->args;
    if (c.route->lab) l.lab = read_file(std::string(src) + "/" + c.route->lab);
    l.env = c.route->env;
    l.env["TERM"] = c.term;
    ASSERT_TRUE(launch(l));
    for (const Step& step : c.route->steps) {
        SCOPED_TRACE(step.name);
        type(step.keys);
        if (step.text) {
            ASSERT_TRUE(wait_text(step.text));
        }
        ASSERT_TRUE(wait_input());
        const std::string got = cells_text(screen());
        const std::string path =
            std::string(src) + "/tests/e2e/paints/" + step.name + "." + c.term + ".txt";
        if (record) {
            fs::create_directories(fs::path(path).parent_path());
            std::ofstream(path, std::ios::binary) << got;
            continue;
        }
        ASSERT_TRUE(file_exists(path)) << "no recorded screen " << path;
        const std::string want = read_file(path);
        EXPECT_TRUE(want == got) << differences(want, got) << dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, FirstPaint, ::testing::ValuesIn(all_cases()), case_name);

// ------------------------------------------------------------ line drawing

class LineDrawing : public Session, public ::testing::WithParamInterface<const char*> {};

// A description whose alternate character set is the PC's 8-bit one draws
// line drawing under a UTF-8 locale all the same: the frames, the rule and
// the background's shade, never the Latin-1 letters of the PC's codes.
TEST_P(LineDrawing, IsDrawnUnderAUtf8Locale) {
    ASSERT_TRUE(start({"-m"}, std::nullopt, 24, 80, {{"TERM", GetParam()}}));
    ASSERT_TRUE(wait_text("Lumo (ISA)"));
    ASSERT_TRUE(wait_input());
    const struct {
        int row, col;
        const char* text;
    } cells[] = {
        {0, 0, "\u250c"},  {0, 1, "\u2500"},   {0, 79, "\u2510"}, {1, 0, "\u2502"},
        {3, 0, "\u2514"},  {4, 0, "\u2592"},   {5, 1, "\u250c"},  {7, 1, "\u251c"},
        {7, 78, "\u2524"}, {22, 78, "\u2518"},
    };
    for (const auto& c : cells) EXPECT_EQ(cell(c.row, c.col).text, c.text) << c.row << "," << c.col;
    std::string latin;  // the first cells drawn as Latin-1 letters
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 80; ++c) {
            const std::string t = cell(r, c).text;
            for (const char* l : {"\u00da", "\u00c4", "\u00bf", "\u00b3", "\u00c0", "\u00d9",
                                  "\u00b1", "\u00b0", "\u00c3", "\u00b4"})
                if (t == l && latin.size() < 200)
                    latin += "(" + std::to_string(r) + "," + std::to_string(c) + ") " + t + " ";
        }
    EXPECT_EQ(latin, "") << dump();
}

INSTANTIATE_TEST_SUITE_P(PcConsoles, LineDrawing, ::testing::Values("ansi", "cons25"));

// Without UTF-8 the PC's own codes are what such a terminal draws: the corner
// 0xDA and the line 0xC4 go out as they are.
TEST_F(LineDrawing, KeepsThePcCodesWithoutUtf8) {
    ASSERT_TRUE(
        start({"-m"}, std::nullopt, 24, 80, {{"TERM", "ansi"}, {"LANG", "C"}, {"LC_ALL", "C"}}));
    ASSERT_TRUE(wait_text("Lumo (ISA)"));
    ASSERT_TRUE(wait_input());
    EXPECT_NE(output().find("\xda\xc4"), std::string::npos);
    EXPECT_EQ(output().find("\xe2\x94"), std::string::npos);
}

}  // namespace
