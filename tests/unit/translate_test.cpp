// Adapter numbers, byte order and the hex pairs of the line configuration.
#include <gtest/gtest.h>

#include "driver/driver.h"
#include "entry/entry.h"

namespace {

// Checks how a global adapter number is turned into a device descriptor and a board number, and
// how byte order, hex pairs and board state bytes are decoded. The adapter tests work through
// globals: the board counts and descriptors are set first, and the chosen descriptor is passed on
// in afd. The descriptors are plain numbers, with -1 standing for a closed device.
struct Counts {
    int n1, n2, n3, n4, n5;
};

class Translate : public ::testing::Test {
protected:
    void SetUp() override {
        kiv_reset_all();
        drivers().vorlfd = -1;
        drivers().quibfd = -1;
        drivers().zentfd = 3;
        drivers().mirkfd = 4;
        drivers().lumofd = 5;
    }
    void counts(Counts c) {
        drivers().num_boards1 = c.n1;
        drivers().num_boards2 = c.n2;
        drivers().num_boards3 = c.n3;
        drivers().num_boards4 = c.n4;
        drivers().num_boards5 = c.n5;
    }
};

TEST_F(Translate, FindBoardDriverWalksTheFamiliesInOrder) {
    struct Case {
        Counts c;
        int g;
        long fd;
        int board;
    } cases[] = {
        {{0, 0, 2, 1, 1}, 0, 3, 0},                              // first zent board
        {{0, 0, 2, 1, 1}, 1, 3, 1}, {{0, 0, 2, 1, 1}, 2, 4, 0},  // first mirk board is adapter N3
        {{0, 0, 2, 1, 1}, 3, 5, 3},  // welk boards keep the global number
        {{0, 0, 2, 0, 1}, 2, 5, 2},  // two zent then a welk: board 2
        {{0, 0, 0, 0, 2}, 1, 5, 1},
    };
    for (const auto& k : cases) {
        counts(k.c);
        EXPECT_EQ(find_board_driver(k.g), k.board) << "adapter " << k.g;
        EXPECT_EQ(own_fd(k.g), k.fd) << "adapter " << k.g;
        // Unrouted, an adapter's requests go to its own driver.
        EXPECT_EQ(request_fd(k.g), k.fd) << "adapter " << k.g;
        EXPECT_EQ(driver_board_index(k.g), k.board) << "adapter " << k.g;
    }
}

TEST_F(Translate, NoDriverServesAnAdapterBeyondTheLastBoard) {
    counts({0, 0, 1, 0, 1});
    EXPECT_EQ(find_board_driver(5), 5);
    EXPECT_EQ(own_fd(5), -1);
    EXPECT_EQ(request_fd(5), -1);
}

TEST_F(Translate, DriverBoardIndexFollowsTheDeviceTheAdapterIsRoutedTo) {
    counts({0, 0, 2, 3, 1});
    route_adapter(1, Device::Zent);
    EXPECT_EQ(driver_board_index(1), 1);
    route_adapter(4, Device::Mirk);
    EXPECT_EQ(driver_board_index(4), 2);
    route_adapter(5, Device::Welk);
    EXPECT_EQ(request_fd(5), 5);
    EXPECT_EQ(driver_board_index(5), 5);
    // A zent board routed to the welk device is asked there with its global
    // number; the adapters beside it keep their own drivers.
    route_adapter(1, Device::Welk);
    EXPECT_EQ(request_fd(1), 5);
    EXPECT_EQ(driver_board_index(1), 1);
    EXPECT_EQ(request_fd(0), 3);
    EXPECT_EQ(request_fd(4), 4);
    // A closed descriptor matches the closed quib device first.
    counts({1, 0, 0, 0, 0});
    route_adapter(3, Device::Quib);
    EXPECT_EQ(request_fd(3), -1);
    EXPECT_EQ(driver_board_index(3), 2);
    route_adapter(3, Device::Vorl);
    EXPECT_EQ(driver_board_index(3), 2);
    // Back on its own driver, which does not count it.
    route_adapter(3, Device::Own);
    EXPECT_EQ(request_fd(3), -1);
}

TEST(ByteOrder, ShortAndIntAreIdentityWhenOrdersAgree) {
    EXPECT_FALSE(endians_differ);
    EXPECT_EQ(SHORT(0x1234), 0x1234);
    EXPECT_EQ(INT(0x12345678u), 0x12345678u);
    // rebuilt least significant byte first: the same on x86
    EXPECT_EQ(SHORT(0xBEEF, true), 0xBEEF);
    EXPECT_EQ(INT(0xCAFEBABEu, true), 0xCAFEBABEu);
}

// "4a" is 4 * 16 + 10 = 74. A pair that does not fit gives 0, which the caller cannot tell from
// "00".
TEST(Hex2Int, DecimalDigitThenDigitOrLowerCaseLetter) {
    struct {
        const char* text;
        int value;
    } cases[] = {
        {"4a", 74},  {"a4", 0}, {"4A", 0}, {"00", 0}, {"05", 5},   {"10", 16},
        {"9f", 159}, {"ff", 0}, {"0g", 0}, {"1:", 0}, {"90", 144}, {" 1", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(hex2int(c.text), c.value) << c.text;
}

}  // namespace

namespace {

// The top bit is ignored when a fault is named, so 0x81 reads as 0x01, yet 0x80 is unnamed: only a
// byte that is zero throughout means no fault.
TEST(StateByte, LowSevenBitsNameTheFault) {
    struct {
        uint8_t state;
        BoardFault fault;
    } cases[] = {
        {0x00, FAULT_NONE},        {0x01, FAULT_NOT_FOUND}, {0x81, FAULT_NOT_FOUND},
        {0x02, FAULT_NO_IO},       {0x03, FAULT_NO_MEMORY}, {0x04, FAULT_NO_BIOS},
        {0x05, FAULT_NO_FIRMWARE}, {0x86, FAULT_HARDWARE},  {0x80, FAULT_UNNAMED},
        {0x07, FAULT_UNNAMED},     {0x7F, FAULT_UNNAMED},   {0xFF, FAULT_UNNAMED},
    };
    for (const auto& c : cases) EXPECT_EQ(board_fault(c.state), c.fault) << int(c.state);
}

}  // namespace
