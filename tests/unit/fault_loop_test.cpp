// Fault loops: a pass over the default lab's boards, with request 1 of the
// pass refused, then request 2, and so on until a pass runs with no fault
// left to inject. Whatever fails, the tables stay within their bounds and
// hold only texts the screens know; the pass after the last request refused
// is the clean pass again, with the clean pass's tables.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "channel/channel.h"
#include "default_lab.h"
#include "driver/driver.h"
#include "entry/entry.h"
#include "inventory/inventory.h"
#include "lab_fixture.h"

namespace {

class FaultLoop : public LabHostTest {
protected:
    void TearDown() override {
        kiv_reset_all();
        host::install(nullptr);
        LabHostTest::TearDown();
    }

    // What the identify screen and the channel-level screens ask of the
    // boards in one pass, without the drawing: the identify pass itself,
    // then the states, the channel structures and the counters.
    void pass() {
        identify_pass(inventory());
        for (int g = 0; g < drivers().total_boards && g < MAX_ADAPTERS; ++g) {
            route_adapter(g, Device::Own);
            adapt_info_rec& a = inventory().adapt_info[g];
            if (a.bd_type == BD_KM || a.bd_type == BD_RTKM) get_status(g, a);
            for (int ch = 0; ch < 2; ++ch) {
                chan_rec rec;
                get_channel(PortRef{g, 1, 0, ch}, &rec);
                refresh_host_errors(g);
            }
        }
    }

    // A pass on a fresh default lab whose driver requests go through `hook`
    // (true: refused). The devices stay open until finish().
    void run_pass(std::function<bool(const lab::DriverCall&)> hook) {
        kiv_reset_all();
        lab::SimHost& lab_host = start(lab::default_lab_text());
        host::install(&lab_host);
        Open_Devs();
        ASSERT_GE(drivers().lumofd, 0);
        lab_host.set_fault_hook(std::move(hook));
        pass();
    }

    void finish() {
        close_devs();
        host::install(nullptr);
    }

    // What the screens draw from: the boards' descriptions and layouts and
    // each board's concentrator states and link texts. The counters are
    // left out: they move with the lab's clock.
    static std::string tables() {
        std::ostringstream o;
        o << "boards " << drivers().total_boards << "\n";
        for (int g = 0; g < drivers().total_boards && g < MAX_ADAPTERS; ++g) {
            const adapt_info_rec& a = inventory().adapt_info[g];
            o << g << " type=" << a.print_type << " state=" << a.bd_state << " bd=" << a.bd_type
              << " io=" << a.ioport << " mem=" << a.physaddr << "/" << a.physsize
              << " ports=" << a.nports << " lines=" << a.line1conc << "," << a.line2conc
              << " config=" << a.display_config << " starts=";
            for (int i = 0; i < MAX_CONCS; ++i) o << a.conc_start[i] << " ";
            o << "\n";
            for (int i = 0; i < MAX_CONCS; ++i) o << a.cons_tbl[i] << " ";
            o << "\n";
            for (int r = 0; r < CONFIG_ROWS; ++r) o << a.config_list[r] << "|";
            o << "\n";
        }
        return o.str();
    }

    void check_tables(int k) {
        static const std::set<std::string> states = {"NA", "AC", "DN", "**", "vv", "ww"};
        for (const adapt_info_rec& a : inventory().adapt_info) {
            for (int i = 0; i < MAX_CONCS; ++i)
                EXPECT_TRUE(states.count(a.cons_tbl[i]))
                    << "request " << k << ": state " << i << " \"" << a.cons_tbl[i] << "\"";
            for (int r = 0; r < CONFIG_ROWS; ++r)
                EXPECT_LT(std::strlen(a.config_list[r]), sizeof a.config_list[r])
                    << "request " << k;
            EXPECT_GE(a.line1conc, 0) << "request " << k;
            EXPECT_GE(a.line2conc, 0) << "request " << k;
            EXPECT_LT(std::strlen(a.display_config), sizeof a.display_config) << "request " << k;
            int concs = a.line1conc + a.line2conc;
            for (int i = 1; i < concs && i < MAX_CONCS; ++i)
                EXPECT_GE(a.conc_start[i], a.conc_start[i - 1]) << "request " << k;
        }
        const long transmit = host_link().counters.host_transmit;
        EXPECT_TRUE(transmit >= 0 || transmit == HOST_COUNT_FAILED) << "request " << k;
    }
};

TEST_F(FaultLoop, EveryRefusedRequestOfAPassEndsInATextTheScreensKnow) {
    // The clean pass: its requests counted, its tables kept.
    int made = 0;
    run_pass([&](const lab::DriverCall&) {
        ++made;
        return false;
    });
    const std::string clean = tables();
    check_tables(0);
    finish();
    ASSERT_GT(made, 10);
    ASSERT_NE(clean.find("state=OK"), std::string::npos) << clean;

    // The first k - 1 requests of pass k are those of the clean pass, so its
    // k-th is refused while k is one of the clean pass's; pass made + 1
    // refuses nothing and is the clean pass again.
    bool reached_clean = false;
    for (int k = 1; k <= made + 1; ++k) {
        int seen = 0;
        bool hit = false;
        run_pass([&](const lab::DriverCall&) {
            if (++seen != k) return false;
            hit = true;
            return true;
        });
        if (HasFatalFailure()) return;
        check_tables(k);
        if (!hit) {
            EXPECT_EQ(k, made + 1) << "pass " << k << " made " << seen << " requests";
            EXPECT_EQ(tables(), clean) << "the pass without a fault";
            reached_clean = true;
        } else {
            EXPECT_LE(k, made);
        }
        finish();
        if (!hit) break;
    }
    EXPECT_TRUE(reached_clean) << "no pass ran without a fault";
}

}  // namespace
