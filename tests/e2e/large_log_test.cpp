// A log of saved screens past 2 GiB: both word sizes open it and append to
// it (64-bit file offsets), as a long-lived /tmp/kivlog of a busy host grows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "screens.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

using LargeLog = Session;

constexpr off_t kThreeGiB = off_t(3) << 30;

}  // namespace

TEST_F(LargeLog, AppendsToALogOfThreeGiB) {
    static_assert(sizeof(off_t) == 8, "the harness itself is a 64-bit program");
    const std::string log = sandbox_file("/tmp/kivlog");
    fs::create_directories(fs::path(log).parent_path());
    {
        // Sparse: three GiB of size, no blocks.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kThreeGiB), 0);
        ::close(fd);
    }
    ASSERT_TRUE(start_identify(*this, kBasicLab));
    ctrl('P');
    ASSERT_TRUE(wait_text("File /tmp/kivlog exists,")) << dump();
    ASSERT_TRUE(wait_input());
    type("A");
    ASSERT_TRUE(wait_text("Screen saved to /tmp/kivlog")) << dump();
    EXPECT_FALSE(screen().find("Error opening file").has_value()) << dump();
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_GT(st.st_size, kThreeGiB) << "nothing was appended";
    type("x");
    leave_program(*this, "the capture");
}
