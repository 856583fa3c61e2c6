// The host-link counters of a concentrator adapter: the two blocks of its
// memory decoded into one value, the reads that fetch them, and the host
// link as the program's reads leave it.
#include <cstddef>
#include <cstdio>
#include <initializer_list>

#include "channel/channel.h"
#include "driver/driver.h"

const char* const host_counter_groups[HOST_COUNTER_GROUPS] = {
    "Activity Counters:", "Sync Counters:", "Saturation Counters:", "FEP/RT:", "Hardware Counters:",
};

namespace {

// A counter at its offset in its block.
struct Offset {
    int offset;
    long HostCounters::*counter;
};

// The block at 0xD40 as the host status screen reads it; host_transmit at
// offset 4 is the channel read's alone.
const Offset kCounterBlock[] = {
    {8, &HostCounters::err_rec},     {12, &HostCounters::err_rec1},
    {16, &HostCounters::err_rec2},   {20, &HostCounters::err_rec3},
    {24, &HostCounters::err_rec4},   {28, &HostCounters::err_rec5},
    {40, &HostCounters::err_relay},  {44, &HostCounters::err_tbuf},
    {60, &HostCounters::err_uframe}, {72, &HostCounters::err_fifo},
    {80, &HostCounters::err_orun},   {84, &HostCounters::err_inc},
    {88, &HostCounters::err_crc},    {96, &HostCounters::err_abstat},
    {100, &HostCounters::err_abrec}, {104, &HostCounters::err_urun},
    {108, &HostCounters::err_check}, {112, &HostCounters::err_ritem},
    {116, &HostCounters::err_addr},  {120, &HostCounters::err_mtype},
    {124, &HostCounters::err_msize},
};
// The same block as the channel read takes it.
const Offset kChannelBlock[] = {
    {4, &HostCounters::host_transmit}, {8, &HostCounters::err_rec},   {12, &HostCounters::err_rec1},
    {16, &HostCounters::err_rec2},     {20, &HostCounters::err_rec3}, {24, &HostCounters::err_rec4},
    {28, &HostCounters::err_rec5},
};
const Offset kLinkBlock[] = {
    {0, &HostCounters::err_host},
    {4, &HostCounters::err_conc},
    {8, &HostCounters::err_nack},
};

template <std::size_t N>
HostCounters decoded(HostCounters c, const uint8_t* block, const Offset (&fields)[N]) {
    for (const Offset& f : fields) c.*f.counter = s32(block + f.offset);
    return c;
}

template <std::size_t N>
bool in_block(const Offset (&fields)[N], long HostCounters::*counter) {
    for (const Offset& f : fields)
        if (f.counter == counter) return true;
    return false;
}

// The packets of the five receive paths: the board's counters are unsigned
// 32-bit and wrap, and so does their sum, which is kept like one of them.
// Only whether it changed matters.
long receive_sum(const HostCounters& c) {
    uint32_t sum = 0;
    for (long v : {c.err_rec1, c.err_rec2, c.err_rec3, c.err_rec4, c.err_rec5})
        sum = static_cast<uint32_t>(sum + static_cast<uint32_t>(v));
    return sum > 0x7FFFFFFFu ? static_cast<long>(static_cast<int64_t>(sum) - 0x100000000LL)
                             : static_cast<long>(sum);
}

// The counters of the host status screen in the order it shows them, each
// with the group it is shown in (an index of host_counter_groups).
const struct {
    const char* name;
    int group;
    long HostCounters::*counter;
} kFields[] = {
    {"RECEIVE1", 0, &HostCounters::err_rec1},    {"RECEIVE2", 0, &HostCounters::err_rec2},
    {"RECEIVE3", 0, &HostCounters::err_rec3},    {"RECEIVE4", 0, &HostCounters::err_rec4},
    {"RECEIVE5", 0, &HostCounters::err_rec5},    {"TRANSMIT", 0, &HostCounters::host_transmit},
    {"ERR_UFRAM", 1, &HostCounters::err_uframe}, {"ERR_ABSTAT", 1, &HostCounters::err_abstat},
    {"ERR_INC", 1, &HostCounters::err_inc},      {"ERR_CRC", 1, &HostCounters::err_crc},
    {"ERR_DATA", 1, &HostCounters::err_data},    {"ERR_NACK", 1, &HostCounters::err_nack},
    {"ERR_TBUF", 2, &HostCounters::err_tbuf},    {"ERR_FIFO", 2, &HostCounters::err_fifo},
    {"ERR_ORUN", 2, &HostCounters::err_orun},    {"ERR_TBUSY", 2, &HostCounters::err_relay},
    {"ERR_RITEM", 2, &HostCounters::err_ritem},  {"ERR_REC0", 3, &HostCounters::err_rec},
    {"ERR_ADDR", 3, &HostCounters::err_addr},    {"ERR_MTYPE", 3, &HostCounters::err_mtype},
    {"ERR_MSIZE", 3, &HostCounters::err_msize},  {"ERR_RID", 3, &HostCounters::err_rid},
    {"ERR_TID", 3, &HostCounters::err_tid},      {"ERR_PING", 3, &HostCounters::err_host},
    {"ERR_ABREC", 4, &HostCounters::err_abrec},  {"ERR_URUN", 4, &HostCounters::err_urun},
    {"ERR_CONC", 4, &HostCounters::err_conc},    {"ERR_CHECK", 4, &HostCounters::err_check},
};
static_assert(sizeof kFields / sizeof kFields[0] == HOST_COUNTERS, "one field per counter");

HostLink last_read;

}  // namespace

HostCounters channel_counters(const HostCounters& before, const CounterBlock& block) {
    HostCounters c = decoded(before, block, kChannelBlock);
    c.host_receive = receive_sum(c);
    return c;
}

HostCounters status_counters(const HostCounters& before, const CounterBlock& block) {
    return decoded(before, block, kCounterBlock);
}

HostCounters link_counters(const HostCounters& before, const LinkBlock& block) {
    return decoded(before, block, kLinkBlock);
}

HostCountersRead get_host_counters(int g, const HostCounters& before) {
    HostCountersRead r{before, 0};
    CounterBlock block;
    if (board_read(g, 0, HOST_COUNTER_ADDR, block, HOST_COUNTER_LEN) != 0) {
        r.counters.host_transmit = HOST_COUNT_FAILED;
        r.counters.host_receive = HOST_COUNT_FAILED;
        r.result = -1;
        return r;
    }
    r.counters = channel_counters(before, block);
    return r;
}

HostCountersRead get_errors(int g, const HostCounters& before) {
    HostCountersRead r{before, 0};
    CounterBlock block;
    if (board_read(g, 0, HOST_COUNTER_ADDR, block, HOST_COUNTER_LEN) != 0) {
        r.counters.err_rec = HOST_COUNT_FAILED;
        r.result = -1;
        return r;
    }
    r.counters = status_counters(before, block);
    LinkBlock more;
    if (board_read(g, 0, HOST_LINK_ADDR, more, HOST_LINK_LEN) != 0) {
        r.counters.err_rec = HOST_COUNT_FAILED;
        r.result = -2;
        return r;
    }
    r.counters = link_counters(r.counters, more);
    return r;
}

const HostLink& host_link() {
    return last_read;
}

int refresh_host_link(int g) {
    const HostCountersRead r = get_host_counters(g, last_read.counters);
    if (r.result == 0) {
        last_read.trans_old = last_read.counters.host_transmit;
        last_read.rec_old = last_read.counters.host_receive;
    }
    last_read.counters = r.counters;
    return r.result;
}

int refresh_host_errors(int g) {
    const HostCountersRead r = get_errors(g, last_read.counters);
    last_read.counters = r.counters;
    return r.result;
}

void host_link_reset() {
    last_read = HostLink{};
}

int host_counter_fields(HostCounterField* out, int max) {
    int n = 0;
    for (const auto& p : kFields) {
        if (n >= max) break;
        HostCounterField& f = out[n++];
        f.name = p.name;
        f.group = host_counter_groups[p.group];
        f.counter = p.counter;
        if (p.counter == &HostCounters::host_transmit)
            f.source = COUNT_FROM_CHANNEL;
        else if (in_block(kCounterBlock, p.counter))
            f.source = COUNT_FROM_COUNTERS;
        else if (in_block(kLinkBlock, p.counter))
            f.source = COUNT_FROM_LINK;
        else
            f.source = COUNT_NO_SOURCE;
    }
    return n;
}

uint32_t counter_moved(long counter, long save) {
    return static_cast<uint32_t>(static_cast<uint32_t>(counter) - static_cast<uint32_t>(save));
}

void counter_field(long counter, long save, int width, char* out, int size) {
    if (counter == HOST_COUNT_FAILED) {
        std::snprintf(out, static_cast<std::size_t>(size), "%*s", width, "FAILED");
        return;
    }
    // Thousands, millions, billions, rounded down: a counter never shows
    // more than it counted.
    static const struct {
        unsigned long divisor;
        const char* suffix;
    } scales[] = {{1, ""}, {1000, "K"}, {1000000, "M"}, {1000000000, "G"}};
    const unsigned long moved = counter_moved(counter, save);
    for (const auto& s : scales) {
        char text[16];
        int n = std::snprintf(text, sizeof text, "%lu%s", moved / s.divisor, s.suffix);
        if (n <= width || s.divisor == 1000000000) {
            std::snprintf(out, static_cast<std::size_t>(size), "%*s", width, text);
            return;
        }
    }
}
