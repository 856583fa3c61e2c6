// The watch's events, their lines, the check's evaluation and the options
// of both, by exact values on samples made by hand.
#include "fleet/fleet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

PortSample port(const std::string& name, const std::string& signals = "000000",
                const std::string& speed = "9600") {
    PortSample p;
    p.name = name;
    p.read = p.known = true;
    for (int i = 0; i < WATCH_SIGNALS; ++i)
        p.signals[i] = signals[static_cast<std::size_t>(i)] == '1';
    p.speed = speed;
    p.control_modes = speed + ":8 Char Bits";
    return p;
}

PortSample unread(const std::string& name) {
    PortSample p;
    p.name = name;
    return p;
}

AdapterSample adapter(int index, std::vector<PortSample> ports = {}, std::string state = "OK") {
    AdapterSample a;
    a.index = index;
    a.present = a.read = a.known = true;
    a.state = state;
    a.up = state == "OK";
    a.ports = std::move(ports);
    return a;
}

AdapterSample km(int index, const std::string& conc_states, std::vector<PortSample> ports,
                 std::vector<CounterSample> counters) {
    AdapterSample a = adapter(index, std::move(ports));
    for (std::size_t i = 0; i < conc_states.size() / 2; ++i)
        a.concs.push_back({std::to_string(index) + ":1:" + std::to_string(i + 1), false,
                           conc_states.substr(2 * i, 2)});
    a.has_counters = a.counters_read = a.counters_known = true;
    a.counters = std::move(counters);
    return a;
}

Sample sample(std::vector<AdapterSample> adapters) {
    Sample s;
    s.taken = s.reached = true;
    s.counted = static_cast<int>(adapters.size());
    s.adapters = std::move(adapters);
    return s;
}

Sample unreached() {
    Sample s;
    s.taken = true;
    s.why = "The drivers installed DO NOT support KIV.";
    return s;
}

constexpr std::int64_t kAt = 1799032327412;  // 2027-01-04T03:12:07.412Z

std::string lines(const std::vector<WatchEvent>& events) {
    std::string out;
    for (const WatchEvent& e : events) out += event_text(e) + "\n";
    return out;
}

// The watch over a run of samples, as its loop keeps its baseline: the
// lines of every pass after the first.
std::string watched(const std::vector<Sample>& passes) {
    Sample base;
    std::string out;
    for (const Sample& s : passes) {
        out += lines(watch_diff(base, s, kAt));
        base = watch_baseline(base, s);
    }
    return out;
}

TEST(WatchDiff, ChangesBetweenSamplesInOrder) {
    const std::vector<CounterSample> before = {{"ERR_CRC", 3}, {"ERR_ORUN", 1}, {"ERR_NACK", 7}};
    struct Case {
        const char* what;
        std::vector<Sample> passes;
        const char* expected;
    } cases[] = {
        {"the first pass is the baseline", {sample({adapter(1, {port("1:1", "100000")})})}, ""},
        {"nothing changed",
         {sample({adapter(1, {port("1:1", "100000")})}),
          sample({adapter(1, {port("1:1", "100000")})})},
         ""},
        {"signals in DCD CTS DSR RI DTR RTS order, then speed and modes, port by port",
         {sample({adapter(1, {port("1:1", "100000"), port("1:2", "000011")})}),
          sample({adapter(1, {port("1:1", "010000", "19200"), port("1:2", "001110")})})},
         "2027-01-04T03:12:07.412Z 1:1 DCD on off\n"
         "2027-01-04T03:12:07.412Z 1:1 CTS off on\n"
         "2027-01-04T03:12:07.412Z 1:1 speed 9600 19200\n"
         "2027-01-04T03:12:07.412Z 1:1 control_modes 9600:8_Char_Bits 19200:8_Char_Bits\n"
         "2027-01-04T03:12:07.412Z 1:2 DSR off on\n"
         "2027-01-04T03:12:07.412Z 1:2 RI off on\n"
         "2027-01-04T03:12:07.412Z 1:2 RTS on off\n"},
        {"a concentrator goes down, then its state cannot be read, then it is back",
         {sample({km(2, "ACAC", {}, before)}), sample({km(2, "ACDN", {}, before)}),
          sample({km(2, "AC**", {}, before)}), sample({km(2, "ACAC", {}, before)})},
         "2027-01-04T03:12:07.412Z 2:1:2 concentrator up down\n"
         "2027-01-04T03:12:07.412Z 2:1:2 concentrator down unknown\n"
         "2027-01-04T03:12:07.412Z 2:1:2 concentrator unknown up\n"},
        {"error counters that rose, by name; one that went back is a new baseline; 32 bits wrap",
         {sample({km(2, "AC", {}, before)}),
          sample({km(2, "AC", {}, {{"ERR_CRC", 5}, {"ERR_ORUN", 0}, {"ERR_NACK", 7}})}),
          sample({km(2, "AC", {}, {{"ERR_CRC", 5}, {"ERR_ORUN", 4}, {"ERR_NACK", 7}})}),
          sample({km(2, "AC", {}, {{"ERR_CRC", 0xFFFFFFFEu}, {"ERR_ORUN", 4}, {"ERR_NACK", 7}})}),
          sample({km(2, "AC", {}, {{"ERR_CRC", 1}, {"ERR_ORUN", 4}, {"ERR_NACK", 7}})})},
         "2027-01-04T03:12:07.412Z 2 ERR_CRC 3 5\n"
         "2027-01-04T03:12:07.412Z 2 ERR_ORUN 0 4\n"
         "2027-01-04T03:12:07.412Z 2 ERR_CRC 4294967294 1\n"},
        {"an adapter's state; its ports are not compared while it is not OK",
         {sample({adapter(1, {port("1:1", "100000")})}), sample({adapter(1, {}, "FEP FAIL")}),
          sample({adapter(1, {port("1:1", "000000")})})},
         "2027-01-04T03:12:07.412Z 1 state OK FEP_FAIL\n"
         "2027-01-04T03:12:07.412Z 1 state FEP_FAIL OK\n"},
        {"adapters appearing and disappearing",
         {sample({adapter(1), adapter(3)}), sample({adapter(1), adapter(2)}), sample({adapter(2)})},
         "2027-01-04T03:12:07.412Z 2 adapter absent present\n"
         "2027-01-04T03:12:07.412Z 3 adapter present absent\n"
         "2027-01-04T03:12:07.412Z 1 adapter present absent\n"},
        {"a port unreadable, and readable again: compared with its last read",
         {sample({adapter(1, {port("1:1", "100000"), port("1:2")})}),
          sample({adapter(1, {unread("1:1"), port("1:2")})}),
          sample({adapter(1, {unread("1:1"), port("1:2")})}),
          sample({adapter(1, {port("1:1", "000000"), port("1:2")})})},
         "2027-01-04T03:12:07.412Z 1:1 readable yes no\n"
         "2027-01-04T03:12:07.412Z 1:1 readable no yes\n"
         "2027-01-04T03:12:07.412Z 1:1 DCD on off\n"},
        {"a port never read before is a baseline when it is read",
         {sample({adapter(1, {unread("1:1")})}), sample({adapter(1, {port("1:1", "100000")})})},
         "2027-01-04T03:12:07.412Z 1:1 readable no yes\n"},
        {"drivers that stop answering leave every adapter unread, and come back",
         {sample({adapter(1, {port("1:1", "100000")}), adapter(2)}), unreached(),
          sample({adapter(1, {port("1:1", "000000")}), adapter(2)})},
         "2027-01-04T03:12:07.412Z 1 readable yes no\n"
         "2027-01-04T03:12:07.412Z 2 readable yes no\n"
         "2027-01-04T03:12:07.412Z 1 readable no yes\n"
         "2027-01-04T03:12:07.412Z 1:1 DCD on off\n"
         "2027-01-04T03:12:07.412Z 2 readable no yes\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(watched(c.passes), c.expected) << c.what;
}

// A concentrator adapter whose line layout cannot be read has no
// concentrator or port to name: the layout's event stands for them (never
// a concentrator "down"), and when it is back they are compared with their
// last read.
TEST(WatchDiff, AnUnreadLayoutKeepsTheConcentratorsAndPorts) {
    const std::vector<CounterSample> c = {{"ERR_CRC", 3}};
    AdapterSample lost = km(2, "", {}, c);
    lost.layout_read = lost.layout_known = false;
    EXPECT_EQ(watched({sample({km(2, "ACAC", {port("2:1:1:1", "100000")}, c)}), sample({lost}),
                       sample({lost}), sample({km(2, "ACDN", {port("2:1:1:1", "000000")}, c)})}),
              "2027-01-04T03:12:07.412Z 2 layout_readable yes no\n"
              "2027-01-04T03:12:07.412Z 2 layout_readable no yes\n"
              "2027-01-04T03:12:07.412Z 2:1:2 concentrator up down\n"
              "2027-01-04T03:12:07.412Z 2:1:1:1 DCD on off\n");
}

TEST(WatchDiff, UnreadCountersKeepTheirLastValues) {
    AdapterSample lost = km(2, "AC", {}, {});
    lost.counters_read = lost.counters_known = false;
    EXPECT_EQ(watched({sample({km(2, "AC", {}, {{"ERR_CRC", 3}})}), sample({lost}),
                       sample({km(2, "AC", {}, {{"ERR_CRC", 9}})})}),
              "2027-01-04T03:12:07.412Z 2 counters_readable yes no\n"
              "2027-01-04T03:12:07.412Z 2 counters_readable no yes\n"
              "2027-01-04T03:12:07.412Z 2 ERR_CRC 3 9\n");
}

TEST(WatchLines, TimeAndJson) {
    struct {
        std::int64_t ms;
        const char* text;
    } times[] = {{0, "1970-01-01T00:00:00.000Z"},
                 {kAt, "2027-01-04T03:12:07.412Z"},
                 {1709209199999, "2024-02-29T12:19:59.999Z"},
                 {951782400000, "2000-02-29T00:00:00.000Z"}};
    for (const auto& t : times) EXPECT_EQ(utc_ms_text(t.ms), t.text);

    const WatchEvent port_event{kAt, 2, "2:1:1:3", "DCD", "on", "off"};
    EXPECT_EQ(event_text(port_event), "2027-01-04T03:12:07.412Z 2:1:1:3 DCD on off");
    EXPECT_EQ(event_json(port_event),
              R"({"time":"2027-01-04T03:12:07.412Z","adapter":2,"port":"2:1:1:3","what":"DCD",)"
              R"("from":"on","to":"off"})");
    const WatchEvent own{kAt, 1, "", "state", "OK", "FEP FAIL"};
    EXPECT_EQ(event_text(own), "2027-01-04T03:12:07.412Z 1 state OK FEP_FAIL");
    EXPECT_EQ(event_json(own),
              R"({"time":"2027-01-04T03:12:07.412Z","adapter":1,"port":null,"what":"state",)"
              R"("from":"OK","to":"FEP FAIL"})");
    // An empty mode row is one field too.
    EXPECT_EQ(event_text({kAt, 1, "1:1", "input_modes", "", "IXON"}),
              "2027-01-04T03:12:07.412Z 1:1 input_modes - IXON");
}

Range range(const char* text) {
    Range r;
    std::string why;
    EXPECT_TRUE(parse_range(text, &r, &why)) << text << ": " << why;
    return r;
}

TEST(CheckRange, ThePluginsRangeSyntax) {
    struct {
        const char* range;
        double value;
        bool alerts;
    } cases[] = {
        {"10", -1, true},     {"10", 0, false},      {"10", 10, false},    {"10", 10.5, true},
        {"10:", 9.9, true},   {"10:", 10, false},    {"10:", 1e9, false},  {"~:10", -1e9, false},
        {"~:10", 10.1, true}, {"10:20", 9, true},    {"10:20", 15, false}, {"10:20", 21, true},
        {"@10:20", 15, true}, {"@10:20", 9, false},  {"@10:20", 20, true}, {"0", 0, false},
        {"0", 0.01, true},    {"1.5:2.5", 2, false}, {"-3:-1", -2, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(range_alerts(range(c.range), c.value), c.alerts) << c.range << " at " << c.value;
    for (const char* bad : {"", "x", "10:5", "@", "1:2:3", "1..2", "~", "5:~"}) {
        Range r;
        std::string why;
        EXPECT_FALSE(parse_range(bad, &r, &why)) << bad;
        EXPECT_NE(why.find("is not a threshold range"), std::string::npos) << bad;
    }
}

std::vector<CounterSample> crc(std::uint32_t n) {
    return {{"ERR_CRC", n}, {"ERR_ORUN", 1}};
}

TEST(Check, StatusAndOutput) {
    const Sample healthy =
        sample({adapter(1, {port("1:1"), port("1:2")}), km(2, "ACAC", {port("2:1:1:1")}, crc(3))});
    struct Case {
        const char* what;
        Sample first, second;
        const char *warning, *critical;
        int status;
        const char* text;
    } cases[] = {
        {"healthy", healthy, healthy, nullptr, nullptr, CHECK_OK,
         "KIV OK - 2 adapters, 3 ports, 0 host-link errors/s | adapters=2;;;0 "
         "adapters_not_ok=0;;;0 "
         "concentrators_down=0;;;0 ports=3;;;0 ports_unreadable=0;;;0 link_errors=0;;;0\n"},
        {"an adapter not OK, a concentrator down, a port unreadable",
         sample({adapter(1, {}, "FEP FAIL"), km(2, "ACDN", {unread("2:1:1:1")}, crc(3))}),
         sample({adapter(1, {}, "FEP FAIL"), km(2, "ACDN", {unread("2:1:1:1")}, crc(3))}), nullptr,
         nullptr, CHECK_CRITICAL,
         "KIV CRITICAL - 1 adapter not OK, 1 concentrator down, 1 port unreadable | adapters=2;;;0 "
         "adapters_not_ok=1;;;0 concentrators_down=1;;;0 ports=1;;;0 ports_unreadable=1;;;0 "
         "link_errors=0;;;0\n"
         "adapter 1 is not OK: FEP FAIL\n"
         "concentrator 2:1:2 is down\n"
         "port 2:1:1:1 could not be read\n"},
        {"errors rising warn without thresholds", healthy,
         sample({adapter(1, {port("1:1"), port("1:2")}), km(2, "ACAC", {port("2:1:1:1")}, crc(5))}),
         nullptr, nullptr, CHECK_WARNING,
         "KIV WARNING - 2 host-link errors/s | adapters=2;;;0 adapters_not_ok=0;;;0 "
         "concentrators_down=0;;;0 ports=3;;;0 ports_unreadable=0;;;0 link_errors=2;;;0\n"
         "adapter 2: ERR_CRC rose by 2\n"},
        {"under the warning threshold", healthy,
         sample({adapter(1, {port("1:1"), port("1:2")}), km(2, "ACAC", {port("2:1:1:1")}, crc(5))}),
         "5", "10", CHECK_OK,
         "KIV OK - 2 adapters, 3 ports, 1 host-link errors/s | adapters=2;;;0 "
         "adapters_not_ok=0;;;0 "
         "concentrators_down=0;;;0 ports=3;;;0 ports_unreadable=0;;;0 link_errors=1;5;10;0\n"},
        {"over the warning threshold", healthy,
         sample(
             {adapter(1, {port("1:1"), port("1:2")}), km(2, "ACAC", {port("2:1:1:1")}, crc(20))}),
         "5", "10", CHECK_WARNING,
         "KIV WARNING - 8.5 host-link errors/s | adapters=2;;;0 adapters_not_ok=0;;;0 "
         "concentrators_down=0;;;0 ports=3;;;0 ports_unreadable=0;;;0 link_errors=8.5;5;10;0\n"
         "adapter 2: ERR_CRC rose by 17\n"},
        {"over the critical threshold", healthy,
         sample(
             {adapter(1, {port("1:1"), port("1:2")}), km(2, "ACAC", {port("2:1:1:1")}, crc(40))}),
         "5", "10", CHECK_CRITICAL,
         "KIV CRITICAL - 18.5 host-link errors/s | adapters=2;;;0 adapters_not_ok=0;;;0 "
         "concentrators_down=0;;;0 ports=3;;;0 ports_unreadable=0;;;0 link_errors=18.5;5;10;0\n"
         "adapter 2: ERR_CRC rose by 37\n"},
        {"drivers not reached", unreached(), healthy, nullptr, nullptr, CHECK_UNKNOWN,
         "KIV UNKNOWN - The drivers installed DO NOT support KIV.\n"},
    };
    for (const Case& c : cases) {
        Range w, cr;
        if (c.warning) w = range(c.warning);
        if (c.critical) cr = range(c.critical);
        // The samples a second apart, or two when the rates are halves.
        const double seconds = c.warning ? 2.0 : 1.0;
        const CheckResult r = evaluate_check(c.first, c.second, seconds, w, cr);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.text, c.text) << c.what;
    }
}

std::vector<const char*> args(std::initializer_list<const char*> a) {
    return {a};
}

TEST(FleetOptions, Watch) {
    struct Case {
        std::vector<const char*> argv;
        const char* why;  // null: accepted
        int adapter, interval_ms;
        bool json, syslog;
        const char* exec;
    } cases[] = {
        {args({}), nullptr, 0, 1000, false, false, ""},
        {args({"2", "--interval", "0.25", "--json", "--exec", "/usr/local/bin/page", "--syslog"}),
         nullptr, 2, 250, true, true, "/usr/local/bin/page"},
        {args({"--interval=0.1", "--sys", "--js"}), nullptr, 0, 100, true, true, ""},
        {args({"--interval", "3"}), nullptr, 0, 3000, false, false, ""},
        {args({"--interval", "0.09"}), "--interval 0.09: seconds, at least 0.1 (at most 86400)", 0,
         0, false, false, ""},
        {args({"--interval", "1s"}), "--interval 1s: seconds, at least 0.1 (at most 86400)", 0, 0,
         false, false, ""},
        {args({"--interval"}), "--interval needs a value", 0, 0, false, false, ""},
        {args({"--exec="}), "--exec needs a program", 0, 0, false, false, ""},
        {args({"--json=1"}), "--json takes no value", 0, 0, false, false, ""},
        {args({"--count", "3"}), "unknown option --count", 0, 0, false, false, ""},
        {args({"1", "2"}), "one ADAPTER at most: 2", 0, 0, false, false, ""},
        {args({"0"}), "\"0\" is not an adapter number", 0, 0, false, false, ""},
        {args({"two"}), "\"two\" is not an adapter number", 0, 0, false, false, ""},
    };
    for (const Case& c : cases) {
        WatchOptions o;
        std::string why;
        const bool ok =
            parse_watch_options(static_cast<int>(c.argv.size()), c.argv.data(), &o, &why);
        const std::string line = c.argv.empty() ? "(none)" : c.argv[0];
        EXPECT_EQ(ok, c.why == nullptr) << line << ": " << why;
        if (!c.why) {
            EXPECT_EQ(o.adapter, c.adapter) << line;
            EXPECT_EQ(o.interval_ms, c.interval_ms) << line;
            EXPECT_EQ(o.json, c.json) << line;
            EXPECT_EQ(o.syslog, c.syslog) << line;
            EXPECT_EQ(o.exec, c.exec) << line;
        } else {
            EXPECT_EQ(why, c.why) << line;
        }
    }
}

TEST(FleetOptions, Check) {
    CheckOptions o;
    std::string why;
    auto a = args({"3", "--warning", "~:5", "-c", "@10:20"});
    ASSERT_TRUE(parse_check_options(static_cast<int>(a.size()), a.data(), &o, &why)) << why;
    EXPECT_EQ(o.adapter, 3);
    EXPECT_EQ(o.warning.text, "~:5");
    EXPECT_TRUE(o.warning.low_infinite);
    EXPECT_EQ(o.warning.high, 5);
    EXPECT_EQ(o.critical.text, "@10:20");
    EXPECT_TRUE(o.critical.inside);

    a = args({"--critical=10:5"});
    EXPECT_FALSE(parse_check_options(static_cast<int>(a.size()), a.data(), &o, &why));
    EXPECT_EQ(why, "--critical: \"10:5\" is not a threshold range (N, N:, ~:N, N:M or @N:M)");
    a = args({"--interval", "1"});
    EXPECT_FALSE(parse_check_options(static_cast<int>(a.size()), a.data(), &o, &why));
    EXPECT_EQ(why, "unknown option --interval");
    a = args({"-w"});
    EXPECT_FALSE(parse_check_options(static_cast<int>(a.size()), a.data(), &o, &why));
    EXPECT_EQ(why, "-w needs a value");
}

}  // namespace
