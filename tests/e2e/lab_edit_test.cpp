// The lab file edited while a test or a load runs: the lab follows the file
// within a second whatever the program is doing, not only once the test
// ends and a screen asks the drivers again.
#include <cstdlib>
#include <string>
#include <vector>

#include "screens.h"

using namespace e2e;

namespace {

std::string default_lab() {
    const char* src = std::getenv("KIV_SOURCE_DIR");
    return read_file(std::string(src ? src : ".") + "/data/labs/default.toml");
}

std::string with_clock(std::string lab, const char* clock) {
    size_t at = lab.find("clock = \"real\"");
    if (at != std::string::npos) lab.replace(at, 14, std::string("clock = \"") + clock + "\"");
    return lab;
}

struct Step {
    std::string keys;
    std::string shows;
};

struct Edit {
    const char* name;
    std::string lab;
    std::vector<Step> start;  // to the operation, running
    std::string edited;       // the lab file as saved meanwhile
    std::string after;        // what the operation shows once it took the edit ("": nothing)
    std::vector<Step> finish;
    std::string ended;  // a journal line the operation writes last as it ends
};

void PrintTo(const Edit& e, std::ostream* os) {
    *os << e.name;
}

const Step kRtkmChannel17[] = {{"jj\r", "Adapt Line 1"},
                               {"l\r", "Line 1, Concentrator 1, Channel  1"},
                               {std::string(16, 'l'), "Line 1, Concentrator 1, Channel 17"}};

std::vector<Edit> edits() {
    std::string lab = with_clock(default_lab(), "virtual");
    std::vector<Step> to_17(kRtkmChannel17, kRtkmChannel17 + 3);
    auto then = [](std::vector<Step> first, const std::vector<Step>& more) {
        first.insert(first.end(), more.begin(), more.end());
        return first;
    };
    // The direct-port board's channel 4 loses its plug while its test cycles.
    // (The cases are made when the harness lists them too, where the lab
    // may not be found: nothing is changed then.)
    std::string unplugged = lab;
    size_t plug = unplugged.rfind("plug = \"loop\"");
    if (plug != std::string::npos) unplugged.replace(plug, 13, "plug = \"none\"");
    // On the real clock the modem of port 17 takes a minute to erase (six
    // seconds with the harness's speed-up): the load is still going when the
    // file changes.
    std::string slow = with_clock(default_lab(), "real");
    size_t rev = slow.find("revision = \"01.05\"");
    if (rev != std::string::npos) slow.insert(rev, "erase_ms = 60000\n");
    return {
        {"DirectPortTest",
         lab,
         {{"jjjj\r", "Vexa Lumo (ISA) Channel  1"},
          {"lll", "Vexa Lumo (ISA) Channel  4"},
          {"T", "Loop Back Test Passed."}},
         unplugged,
         "***** Loop Back Failure=0 Receiving 128 bytes.",
         {{"x", "Vexa Lumo (ISA) Channel  4"}},
         "/dev/wty/n44s close result=0"},
        {"ModemLoopback",
         lab,
         then(to_17, {{"t", "Please enter your choice for second line"},
                      {"19", "Loop Back Test Passed."}}),
         lab + "\n# edited\n",
         "",
         {{"x", "Press ANY key to Continue"}},
         "modem zent:2:16 received=\"+++\""},
        {"FlashLoad",
         slow,
         then(to_17, {{"m", " Adapter 3, Conc 1, Port 17 qm/Modem Flash ROM Load "},
                      {"\x1b", " Select Flash ROM File for Load "},
                      {"jj\r", " Ready To Load Adapter 3, Conc 1, Port 17 "},
                      {"\r", "Flash ROM: Erase Old Flash ROM"}}),
         slow + "\n# edited\n",
         "",
         {{"", "Flash ROM Load Successful on Adpt=3, Conc=1, Port 17"}},
         "modem zent:2:16 restarted revision=01.06"},
    };
}

class LabEdit : public Session, public ::testing::WithParamInterface<Edit> {};

TEST_P(LabEdit, IsTakenWhileTheOperationRuns) {
    const Edit& e = GetParam();
    ASSERT_TRUE(start_identify(*this, e.lab));
    for (const Step& s : e.start) {
        type(s.keys);
        ASSERT_TRUE(wait_text(s.shows)) << s.keys;
    }
    replace_lab(*this, e.edited);
    const std::string journal = "/lab/journal";
    ASSERT_TRUE(wait_file_contains(journal, "reload result=0"));
    if (!e.after.empty()) {
        ASSERT_TRUE(wait_text(e.after));
    }
    for (const Step& s : e.finish) {
        type(s.keys);
        ASSERT_TRUE(wait_text(s.shows)) << s.keys;
    }
    ASSERT_TRUE(wait_file_contains(journal, e.ended));
    std::string j = read_file(sandbox_file(journal));
    EXPECT_LT(j.find("reload result=0"), j.rfind(e.ended)) << "taken only after the operation";
}

INSTANTIATE_TEST_SUITE_P(Operations, LabEdit, ::testing::ValuesIn(edits()),
                         [](const ::testing::TestParamInfo<Edit>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
