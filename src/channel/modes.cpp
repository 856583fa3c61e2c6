// The texts of the channel screen's input, output and control mode rows,
// with the line speed.
#include <cstdio>
#include <cstring>

#include "channel/channel.h"
#include "driver/driver.h"
#include "inventory/inventory.h"
#include "platform/host.h"

// Turns the mode words that get_channel leaves in bs into the three mode rows of the channel
// window. print_modes drives the work: a text builder decodes each word into one string of
// colon-separated names, and mode_row fits that string inside the frame and draws it. The speed on
// the control row comes from a table in board memory, from the direct-port driver or from the baud
// tables here, whichever applies first. bs must be filled before print_modes runs, as nothing here
// reads the channel structure.
const char* const slowbaud[16] = {": 0 Baud",    ": 50 Baud",   ": 75 Baud",     ": 110 Baud",
                                  ": 134 Baud",  ": 150 Baud",  ": 200 Baud",    ": 300 Baud",
                                  ": 600 Baud",  ": 1200 Baud", ": 1800 Baud",   ": 2400 Baud",
                                  ": 4800 Baud", ": 9600 Baud", ": 19.2 K Baud", ": 38.4 K Baud"};

// What a baud code selects with the fast-baud bit, 16 codes per board class.
#define FB(r) ": " r " Baud"
#define SLOW_ROW                                                                                   \
    FB("0"), FB("50"), FB("75"), FB("110"), FB("134"), FB("150"), FB("200"), FB("300"), FB("600"), \
        FB("1200"), FB("1800"), FB("2400"), FB("4800"), FB("9600"), FB("19.2 K"), FB("38.4 K")
// Indexed by board type * 16 + baud code, so the rows must stay in the order of the board type
// numbers. Type 1 with code 1 reads entry 17, ": 57.6 K Baud", where the slow table gives ": 50
// Baud". The rows do not line up with the source lines; count entries when changing one.
const char* const fastbaud[144] = {
    SLOW_ROW,      FB("0"),       FB("57.6 K"),  FB("76.8 K"),  FB("115.2 K"), FB("14.4 K"),
    FB("57.6 K"),  FB("230.4 K"), FB("76.8 K"),  FB("115.2 K"), FB("230.4 K"), FB("28.8 K"),
    FB("460.8 K"), FB("921.6 K"), FB("9600"),    FB("19.2 K"),  FB("38.4 K"),  FB("0"),
    FB("57.6 K"),  FB("75"),      FB("115.2 K"), FB("14.4 K"),  FB("57.6 K"),  FB("200"),
    FB("300"),     FB("115.2 K"), FB("1200"),    FB("28.8 K"),  FB("2400"),    FB("4800"),
    FB("9600"),    FB("19.2 K"),  FB("38.4 K"),  FB("0"),       FB("57.6 K"),  FB("76.8 K"),
    FB("115.2 K"), FB("14.4 K"),  FB("57.6 K"),  FB("230.4 K"), FB("76.8 K"),  FB("115.2 K"),
    FB("230.4 K"), FB("28.8 K"),  FB("2400"),    FB("4800"),    FB("9600"),    FB("19.2 K"),
    FB("38.4 K"),  FB("0"),       FB("57.6 K"),  FB("76.8 K"),  FB("115.2 K"), FB("14.4 K"),
    FB("28.8 K"),  FB("200"),     FB("300"),     FB("600"),     FB("1200"),    FB("1800"),
    FB("2400"),    FB("4800"),    FB("9600"),    FB("19.2 K"),  FB("38.4 K"),  SLOW_ROW,
    SLOW_ROW,      FB("0"),       FB("57.6 K"),  FB("76.8 K"),  FB("115.2 K"), FB("14.4 K"),
    FB("57.6 K"),  FB("200"),     FB("76.8 K"),  FB("115.2 K"), FB("600"),     FB("28.8 K"),
    FB("2400"),    FB("4800"),    FB("9600"),    FB("19.2 K"),  FB("38.4 K"),  FB("0"),
    FB("57.6 K"),  FB("76.8 K"),  FB("115.2 K"), FB("14.4 K"),  FB("57.6 K"),  FB("230.4 K"),
    FB("76.8 K"),  FB("115.2 K"), FB("230.4 K"), FB("28.8 K"),  FB("460.8 K"), FB("921.6 K"),
    FB("9600"),    FB("19.2 K"),  FB("38.4 K"),
};
#undef SLOW_ROW
#undef FB

namespace {

struct Flag {
    uint16_t mask;
    uint16_t value;  // the bits under mask that must be set
    const char* text;
};

// The room left is size less the text already there and the terminator, so a full buffer takes
// nothing more and stays terminated. out must already hold a string shorter than size.
void append(char* out, int size, const char* text) {
    std::strncat(out, text, static_cast<std::size_t>(size) - std::strlen(out) - 1);
}

// Each name brings its own leading colon and the last append closes the list: with the input
// flags, 0x0003 gives ":IGNBRK:BRKINT:". A word with no match gives just ":".
void flags_text(uint16_t word, const Flag* flags, int n, char* out, int size) {
    out[0] = '\0';
    for (int i = 0; i < n; ++i)
        if ((word & flags[i].mask) == flags[i].value) append(out, size, flags[i].text);
    append(out, size, ":");
}

}  // namespace

void input_mode_text(uint16_t m, char* out, int size) {
    static const Flag flags[] = {
        {0x0001, 0x0001, ":IGNBRK"}, {0x0002, 0x0002, ":BRKINT"}, {0x0004, 0x0004, ":IGNPAR"},
        {0x0008, 0x0008, ":PARMRK"}, {0x0010, 0x0010, ":INPCK"},  {0x0020, 0x0020, ":ISTRIP"},
        {0x0040, 0x0040, ":ITOSS"},  {0x0400, 0x0400, ":IXON"},   {0x0800, 0x0800, ":IXANY"},
        {0x1000, 0x1000, ":IXOFF"},  {0x0400, 0x0400, ":IXONA"},  {0x8000, 0x8000, ":DOSMODE"},
    };
    flags_text(m, flags, sizeof flags / sizeof flags[0], out, size);
}

void output_mode_text(uint16_t m, char* out, int size) {
    out[0] = '\0';
    static const Flag head[] = {
        {0x0004, 0x0004, ":XCASE"}, {0x0002, 0x0002, ":OLCUC"}, {0x0004, 0x0004, ":ONLCR"},
        {0x0008, 0x0008, ":OCRNL"}, {0x0010, 0x0010, ":ONOCR"}, {0x0020, 0x0020, ":ONLRET"},
        {0x0040, 0x0040, ":OFILL"}, {0x0080, 0x0080, ":OFDEL"}, {0x0100, 0x0100, ":NLDLY"},
    };
    // These masks are single bits, so a plain test is enough and value is not consulted.
    for (const Flag& f : head)
        if (m & f.mask) append(out, size, f.text);
    // CRDLY and TABDLY are two-bit fields: 3 is its own name.
    if ((m & 0x0600) == 0x0600)
        append(out, size, ":CR3");
    else {
        // Reached when at most one of the two bits is set, so CR1 and CR2 never appear together:
        // 0x0200 gives CR1, while 0x0600 was taken as CR3 above.
        if (m & 0x0200) append(out, size, ":CR1");
        if (m & 0x0400) append(out, size, ":CR2");
    }
    if ((m & 0x1800) == 0x1800)
        append(out, size, ":TAB3");
    else {
        if (m & 0x0800) append(out, size, ":TAB1");
        if (m & 0x1000) append(out, size, ":TAB2");
    }
    if (m & 0x2000) append(out, size, ":BS1");
    if (m & 0x4000) append(out, size, ":VT1");
    if (m & 0x8000) append(out, size, ":FF1");
    append(out, size, ":");
}

// Starts from the slow name and replaces it only when the fast bit 0x0400 is set, the code is not
// 0 and the board type is in range. Code 0 therefore stays ": 0 Baud" on any board, and an unknown
// type cannot index past the table.
void table_speed_text(int bd_type, uint16_t ctl, char* out, int size) {
    int code = ctl & 0x0F;
    const char* t = slowbaud[code];
    if (code && (ctl & 0x0400) && bd_type >= 0 && bd_type < BOARD_TYPES)
        t = fastbaud[bd_type * 16 + code];
    std::snprintf(out, static_cast<std::size_t>(size), "%s", t);
}

// speed goes in front as given. With ": 9600 Baud" and ctl 0x003D, bits 0x30 select entry 3 and
// the row reads ": 9600 Baud:8 Char Bits:1 Stop Bits:No Parity".
void control_mode_text(const char* speed, uint16_t ctl, char* out, int size) {
    static const char* const sizes[4] = {":5 Char Bits", ":6 Char Bits", ":7 Char Bits",
                                         ":8 Char Bits"};
    std::snprintf(out, static_cast<std::size_t>(size), "%s%s%s%s%s", speed,
                  sizes[(ctl & 0x30) >> 4], (ctl & 0x40) ? ":2 Stop Bits" : ":1 Stop Bits",
                  (ctl & 0x100)   ? ":Parity Enabled"
                  : (ctl & 0x200) ? ":Parity Odd"
                                  : ":No Parity",
                  (ctl & 0x400) ? ":Fast Baud" : "");
}

// Newer firmware keeps the actual speed of every channel in a table whose
// signature "5A" sits at 0xE40 and whose segment is at 0xE44; the table is
// asked for through the quib control device.
int actual_speed(int board, int chan) {
    rw_rec r;
    auto read = [&](unsigned long address, int length) {
        std::memset(&r, 0, sizeof r);
        r.command = RW_READ;
        r.board = static_cast<uint8_t>(board);
        r.conc = 0;
        r.address = address;
        r.length = static_cast<uint16_t>(length);
        const long quibfd = drivers().quibfd;
        return quibfd >= 0 &&
               host::current().ioctl(static_cast<int>(quibfd), VEXA_BOARD_MEM, &r) == 0;
    };
    if (!read(0xE40, 2) || r.data[0] != 0x35 || r.data[1] != 0x41) return 0;
    if (!read(0xE44, 2)) return 0;
    unsigned long seg = static_cast<unsigned long>(r.data[0] | (r.data[1] << 8));
    if (!read(seg * 16 + 16 + 40 * static_cast<unsigned long>(chan), 4)) return 0;
    return static_cast<int>(
        static_cast<uint32_t>(r.data[0]) | (static_cast<uint32_t>(r.data[1]) << 8) |
        (static_cast<uint32_t>(r.data[2]) << 16) | (static_cast<uint32_t>(r.data[3]) << 24));
}

// Copies text if it fits the smaller of the buffer and the row width, and otherwise cuts it. A
// size of 0 or less leaves out untouched.
void mode_row_text(const char* text, char* out, int size) {
    if (size <= 0) return;
    const std::size_t room =
        static_cast<std::size_t>(size - 1 < MODE_ROW_WIDTH ? size - 1 : MODE_ROW_WIDTH);
    const std::size_t len = std::strlen(text);
    if (len <= room) {
        std::memcpy(out, text, len + 1);
        return;
    }
    // Cut: the last column says that the row goes on.
    if (room == 0) {
        // Without this exit room - 1 would wrap round to a huge unsigned length in the copy below.
        out[0] = '\0';
        return;
    }
    // One column is given up for the mark: with room for 5, ":IXON:IXOFF:" becomes ":IXO>".
    std::memcpy(out, text, room - 1);
    out[room - 1] = '>';
    out[room] = '\0';
}

void port_mode_texts(const chan_rec& rec, int g, int chan, PortModes* out) {
    input_mode_text(rec.in_modes, out->input, sizeof out->input);
    output_mode_text(rec.out_modes, out->output, sizeof out->output);
    int bd_type = g >= 0 && g < MAX_ADAPTERS ? inventory().adapt_info[g].bd_type : int{BD_UNKNOWN};
    if (int actual = actual_speed(g, chan))
        std::snprintf(out->speed, sizeof out->speed, "%d", actual);
    else if (bd_type == BD_DIRECT)
        std::snprintf(out->speed, sizeof out->speed, "%d", static_cast<int>(rec.lumo_port_speed));
    else
        table_speed_text(bd_type, rec.ctl_modes, out->speed, sizeof out->speed);
    control_mode_text(out->speed, rec.ctl_modes, out->control, sizeof out->control);
}
