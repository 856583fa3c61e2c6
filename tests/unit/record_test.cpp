// The records of actions that changed hardware: one line a record, the user
// ids, and the operator's message escaped so that it stays one field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "platform/host.h"

namespace {

class RecordingHost : public FakeHost {
public:
    void record_action(bool failed, const char* text) override {
        records.push_back({failed, text});
    }
    int login_uid() override { return login; }
    struct Record {
        bool failed;
        std::string text;
    };
    std::vector<Record> records;
    int login = -1;
};

struct RecordCase {
    const char* name;
    int login;
    bool failed;
    const char* outcome;
    const char* message;  // null: none
    const char* text;     // the record
};

void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

class Record : public ::testing::TestWithParam<RecordCase> {};

TEST_P(Record, IsOneLineWithItsIdsAndOutcome) {
    const RecordCase& c = GetParam();
    RecordingHost h;
    h.uid = 0;
    h.login = c.login;
    host::install(&h);
    host::record(c.failed, "action=port-reset port=2:1:1:4", c.outcome, c.message);
    host::install(nullptr);
    ASSERT_EQ(h.records.size(), 1u);
    EXPECT_EQ(h.records[0].failed, c.failed);
    EXPECT_EQ(h.records[0].text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Record,
    ::testing::Values(
        RecordCase{"NoLogin", -1, false, "done", nullptr,
                   "action=port-reset port=2:1:1:4 uid=0 outcome=done"},
        RecordCase{"UnderSudo", 1000, false, "done", nullptr,
                   "action=port-reset port=2:1:1:4 uid=0 login_uid=1000 outcome=done"},
        RecordCase{"FailedWithItsMessage", -1, true, "failed", "Cannot reset (tbusy) the port!",
                   "action=port-reset port=2:1:1:4 uid=0 outcome=failed "
                   "message=\"Cannot reset (tbusy) the port!\""},
        // A file name in a message may hold anything: it cannot end the
        // field or the line, nor forge a second record.
        RecordCase{"QuotesBackslashesAndLineEnds", -1, true, "failed",
                   "a \"b\" c\\d\nkiv: action=firmware-load outcome=done\x7f",
                   "action=port-reset port=2:1:1:4 uid=0 outcome=failed "
                   "message=\"a \\\"b\\\" c\\\\d\\x0akiv: action=firmware-load "
                   "outcome=done\\x7f\""}),
    [](const ::testing::TestParamInfo<RecordCase>& p) { return std::string(p.param.name); });

}  // namespace
