// Opening the log, the trace and the report for writing: never through a
// link, never into a fifo, a second name, a read-only file or a file of
// another user, wherever it is; what was found is left as it was. Reading:
// a regular file only, never waiting on a fifo or a device.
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

// Checks which existing files host::posix_fopen accepts, for which modes, and which reason it
// reports when it refuses. Each case first puts one kind of object at a path inside a fresh
// temporary directory, then sets that directory's mode, and only then opens the path. Afterwards
// the test compares the result and the reason, and reads the file back to see whether its contents
// were kept, extended or replaced. A second file, "precious", serves as the target of links and
// must survive each refused open.
enum class Found {
    nothing,
    own_file,
    others_file,
    second_name,
    link,
    fifo,
    fifo_with_reader,
    directory,
    read_only,
    device,
};

struct OpenCase {
    const char* name;
    fs::perms dir;  // the directory's mode
    Found found;    // what lies at the name before
    // The first letter also decides which contents are expected after an open that succeeds.
    const char* mode;
    bool opens;
    const char* why;  // the refusal's reason, "" when there is none
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

const fs::perms kSticky = fs::perms::all | fs::perms::sticky_bit;          // like /tmp
const fs::perms kPrivate = fs::perms::owner_all | fs::perms::group_read |  // 0755
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
const fs::perms kGroup = kPrivate | fs::perms::group_write;  // 0775
// The text names both user ids, so it matches only when the test runs as user 0 and the file was
// given to 4242.
const char* const kOthers = "owned by user 4242, not by user 0";
const char* const kNotRegular = "not a regular file";

class StreamOpen : public ::testing::TestWithParam<OpenCase> {
protected:
    // mkdtemp writes the final name over the X's in place, so it needs a writable copy, and the
    // NUL must be added because the iterators leave it out. An empty TMPDIR counts as unset.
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

// A file that is missing or cannot be opened reads as an empty string, the same as an empty file.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_P(StreamOpen, RefusesWhatAnotherUserCouldHavePlanted) {
    const OpenCase& c = GetParam();
    // Only the super-user can chown a file to 4242. The read-only case also needs user 0, because
    // permission bits do not stop that user: the refusal has to come from a check of the mode, not
    // from the kernel.
    bool needs_root = c.found == Found::others_file || c.found == Found::read_only;
    if (needs_root && ::getuid() != 0) GTEST_SKIP() << "giving a file away needs the super-user";
    const std::string d = dir_ + "/d", target = dir_ + "/precious";
    // The device case opens the system's own /dev/zero, so it is the one path outside the
    // temporary directory.
    const std::string path = c.found == Found::device ? "/dev/zero" : d + "/kivlog";
    int reader = -1;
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
            // Both names now share one inode with a link count of 2, so truncating through path
            // would empty the target as well.
            fs::create_hard_link(target, path);
            break;
        case Found::link:
            fs::create_symlink(target, path);
            break;
        case Found::fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
            break;
        case Found::fifo_with_reader:
            ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
            // O_NONBLOCK lets this open return although no writer exists; without it the test
            // would hang here. With a reader present, opening the fifo for writing would succeed,
            // so the refusal must rest on the file type.
            reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
            break;
        case Found::directory:
            fs::create_directory(path);
            break;
        case Found::read_only:
            std::ofstream(path) << "precious\n";
            fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
            break;
        case Found::device:
            break;
    }
    // The mode is set explicitly because create_directory is subject to the umask, which would
    // take write permission away from the shared directories.
    fs::permissions(d, c.dir);

    // A filler text shows whether a successful open empties the reason, as the cases expecting ""
    // demand.
    std::string why = "not cleared";
    std::FILE* f = host::posix_fopen(path.c_str(), c.mode, &why);
    EXPECT_EQ(f != nullptr, c.opens);
    EXPECT_EQ(why, c.why);
    if (f) {
        // On a stream opened with "r" this write fails and changes nothing, which the expected
        // contents below rely on.
        std::fputs("new\n", f);
        std::fclose(f);
    }
    fs::permissions(d, kPrivate);
    if (reader >= 0) {
        // Whoever reads the fifo received nothing.
        char got[8];
        // The descriptor is non-blocking, so an empty fifo gives 0 or -1 at once; a positive count
        // would mean that bytes got through.
        EXPECT_LE(::read(reader, got, sizeof got), 0);
        ::close(reader);
    }
    // What was refused is as it was; a link's target is never written.
    if (!c.opens) {
        EXPECT_EQ(contents(target), "precious\n");
    }
    // Reading these would wait for a writer or never end.
    if (c.found == Found::fifo || c.found == Found::fifo_with_reader ||
        c.found == Found::directory || c.found == Found::device)
        return;
    std::string was = c.found == Found::nothing ? "" : "precious\n";
    // An own file holding "precious\n" becomes "precious\nnew\n" with "a" and "new\n" with "w".
    // Any mode starting with r is expected to leave it alone; that fits "r+" only because its one
    // case is refused.
    std::string want = !c.opens || c.mode[0] == 'r' ? was
                       : c.mode[0] == 'a'           ? was + "new\n"
                                                    : "new\n";
    EXPECT_EQ(contents(path), want);
}

// A file made for writing is its owner's alone, whatever the umask lets
// through; a file that is there keeps its mode.
TEST_F(StreamOpen, MakesFilesForTheirOwnerAlone) {
    struct Made {
        const char* mode;
        int before;  // -1: no file there
        int after;
    };
    const Made cases[] = {{"w", -1, 0600}, {"a", -1, 0600}, {"w", 0644, 0644}, {"a", 0664, 0664}};
    struct NoMask {
        mode_t was = ::umask(0);
        ~NoMask() { ::umask(was); }
    } no_mask;
    for (const Made& c : cases) {
        const std::string path = dir_ + "/made";
        std::remove(path.c_str());
        if (c.before >= 0) {
            std::ofstream(path) << "there\n";
            ASSERT_EQ(::chmod(path.c_str(), mode_t(c.before)), 0);
        }
        std::FILE* f = host::posix_fopen(path.c_str(), c.mode);
        ASSERT_NE(f, nullptr) << c.mode << " " << c.before;
        std::fclose(f);
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(int(st.st_mode & 07777), c.after) << c.mode << " " << c.before;
    }
}

// Whatever the umask: a file the open makes is usable and its owner's alone.
TEST_F(StreamOpen, MakesItsFileWhateverTheUmask) {
    struct Mask {
        mode_t was = ::umask(0277);
        ~Mask() { ::umask(was); }
    } mask;
    for (const char* mode : {"w", "a"}) {
        const std::string path = dir_ + "/masked";
        std::remove(path.c_str());
        std::FILE* f = host::posix_fopen(path.c_str(), mode);
        ASSERT_NE(f, nullptr) << mode;
        EXPECT_GT(std::fputs("line\n", f), 0);
        EXPECT_EQ(std::fclose(f), 0);
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(int(st.st_mode & 07777), 0600) << mode;
    }
}

// The file the open found and checked is never truncated or written: a
// stream written anew is a new file that took the name. (A name swapped
// between the open and the check would otherwise let another file through.)
TEST_F(StreamOpen, TheFileCheckedIsNeverWritten) {
    const std::string path = dir_ + "/checked";
    std::ofstream(path) << "as it was\n";
    const int held = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    std::FILE* f = host::posix_fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_GT(std::fputs("new\n", f), 0);
    EXPECT_EQ(std::fclose(f), 0);
    char buf[32] = {};
    EXPECT_EQ(::pread(held, buf, sizeof buf - 1, 0), 10);
    EXPECT_STREQ(buf, "as it was\n");
    ::close(held);
    std::ifstream in(path);
    std::stringstream now;
    now << in.rdbuf();
    EXPECT_EQ(now.str(), "new\n");
}

// Reading is judged more loosely than writing: another user's file and a link both open with "r".
// The reason can depend on the mode too, since a directory is "a directory" for "w" but "not a
// regular file" for "r". The names become parts of test names, so they must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamOpen,
    ::testing::Values(
        OpenCase{"NewFileInASharedDirectory", kSticky, Found::nothing, "w", true, ""},
        OpenCase{"OwnFileInASharedDirectoryAppending", kSticky, Found::own_file, "a", true, ""},
        OpenCase{"OwnFileInASharedDirectoryOverwriting", kSticky, Found::own_file, "w", true, ""},
        OpenCase{"OwnFileInAPrivateDirectory", kPrivate, Found::own_file, "a", true, ""},
        OpenCase{"OthersFileAppending", kSticky, Found::others_file, "a", false, kOthers},
        OpenCase{"OthersFileNotTruncated", kSticky, Found::others_file, "w", false, kOthers},
        OpenCase{"OthersFileInAGroupDirectory", kGroup, Found::others_file, "a", false, kOthers},
        OpenCase{"OthersFileInAPrivateDirectory", kPrivate, Found::others_file, "a", false,
                 kOthers},
        OpenCase{"OthersFileIsRead", kSticky, Found::others_file, "r", true, ""},
        OpenCase{"SecondNameNotTruncated", kSticky, Found::second_name, "w", false,
                 "a file of 2 names"},
        OpenCase{"SecondNameInAPrivateDirectory", kPrivate, Found::second_name, "a", false,
                 "a file of 2 names"},
        OpenCase{"LinkNotFollowed", kSticky, Found::link, "a", false, "a symbolic link"},
        OpenCase{"LinkNotFollowedForUpdate", kSticky, Found::link, "r+", false, "a symbolic link"},
        OpenCase{"LinkIsReadThrough", kSticky, Found::link, "r", true, ""},
        OpenCase{"FifoWithoutReaderDoesNotWait", kSticky, Found::fifo, "w", false, kNotRegular},
        OpenCase{"FifoWithReaderNotWritten", kSticky, Found::fifo_with_reader, "a", false,
                 kNotRegular},
        OpenCase{"FifoIsNotReadNorWaitedOn", kSticky, Found::fifo, "r", false, kNotRegular},
        OpenCase{"DirectoryNotWritten", kSticky, Found::directory, "w", false, "a directory"},
        OpenCase{"DirectoryNotRead", kSticky, Found::directory, "r", false, kNotRegular},
        OpenCase{"ReadOnlyFileNotTruncated", kSticky, Found::read_only, "w", false,
                 "a read-only file"},
        OpenCase{"ReadOnlyFileNotAppended", kPrivate, Found::read_only, "a", false,
                 "a read-only file"},
        OpenCase{"EndlessDeviceNotRead", kSticky, Found::device, "r", false, kNotRegular}),
    [](const ::testing::TestParamInfo<OpenCase>& p) { return p.param.name; });

}  // namespace
