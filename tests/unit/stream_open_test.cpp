// Opening the log, the trace and the report for writing: never through a
// link, and never into a file another user could have put in a directory
// anyone may write; what was found is left as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix_flags.h"

namespace {

namespace fs = std::filesystem;

enum class Found { nothing, own_file, others_file, second_name, link, fifo };

struct OpenCase {
    const char* name;
    fs::perms dir;  // the directory's mode
    Found found;    // what lies at the name before
    const char* mode;
    bool opens;
    const char* why;  // the refusal's reason, "" when there is none
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

const fs::perms kSticky = fs::perms::all | fs::perms::sticky_bit;          // like /tmp
const fs::perms kPrivate = fs::perms::owner_all | fs::perms::group_read |  // 0755
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
const fs::perms kGroup = kPrivate | fs::perms::group_write;  // 0775
const char* const kOthers = "owned by user 4242, not by root, in a directory others may write";

class StreamOpen : public ::testing::TestWithParam<OpenCase> {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kiv-open-test.XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string dir_;
};

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_P(StreamOpen, RefusesWhatAnotherUserCouldHavePlanted) {
    const OpenCase& c = GetParam();
    bool needs_root = c.found == Found::others_file;
    if (needs_root && ::getuid() != 0) GTEST_SKIP() << "giving a file away needs the super-user";
    const std::string d = dir_ + "/d", path = d + "/kivlog", target = dir_ + "/precious";
    fs::create_directory(d);
    std::ofstream(target) << "precious\n";
    switch (c.found) {
        case Found::nothing:
            break;
        case Found::own_file:
            std::ofstream(path) << "precious\n";
            break;
        case Found::others_file:
            std::ofstream(path) << "precious\n";
            ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
            break;
        case Found::second_name:
            fs::create_hard_link(target, path);
            break;
        case Found::link:
            fs::create_symlink(target, path);
            break;
        case Found::fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
            break;
    }
    fs::permissions(d, c.dir);

    std::string why = "not cleared";
    std::FILE* f = host::posix_fopen(path.c_str(), c.mode, &why);
    EXPECT_EQ(f != nullptr, c.opens);
    EXPECT_EQ(why, c.why);
    if (f) {
        std::fputs("new\n", f);
        std::fclose(f);
    }
    fs::permissions(d, kPrivate);
    // What was refused is as it was; a link's target is never written.
    if (!c.opens) {
        EXPECT_EQ(contents(target), "precious\n");
    }
    if (c.found == Found::fifo) return;  // reading it would wait for a writer
    std::string was = c.found == Found::nothing ? "" : "precious\n";
    std::string want = !c.opens || c.mode[0] == 'r' ? was
                       : c.mode[0] == 'a'           ? was + "new\n"
                                                    : "new\n";
    EXPECT_EQ(contents(path), want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamOpen,
    ::testing::Values(
        OpenCase{"NewFileInASharedDirectory", kSticky, Found::nothing, "w", true, ""},
        OpenCase{"OwnFileInASharedDirectoryAppending", kSticky, Found::own_file, "a", true, ""},
        OpenCase{"OwnFileInASharedDirectoryOverwriting", kSticky, Found::own_file, "w", true, ""},
        OpenCase{"OthersFileAppending", kSticky, Found::others_file, "a", false, kOthers},
        OpenCase{"OthersFileNotTruncated", kSticky, Found::others_file, "w", false, kOthers},
        OpenCase{"OthersFileInAGroupDirectory", kGroup, Found::others_file, "a", false, kOthers},
        OpenCase{"OthersFileInAPrivateDirectory", kPrivate, Found::others_file, "a", true, ""},
        OpenCase{"OthersFileIsRead", kSticky, Found::others_file, "r", true, ""},
        OpenCase{"SecondNameNotTruncated", kSticky, Found::second_name, "w", false,
                 "a file of 2 names in a directory others may write"},
        OpenCase{"SecondNameInAPrivateDirectory", kPrivate, Found::second_name, "a", true, ""},
        OpenCase{"LinkNotFollowed", kSticky, Found::link, "a", false, ""},
        OpenCase{"FifoWithoutReaderDoesNotWait", kSticky, Found::fifo, "w", false, ""}),
    [](const ::testing::TestParamInfo<OpenCase>& p) { return p.param.name; });

}  // namespace
