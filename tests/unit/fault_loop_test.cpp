// Fault loops: a pass over the default lab's boards, with request 1 of the
// pass refused, then request 2, and so on until a pass runs with no fault
// left to inject. Whatever fails, the tables stay within their bounds and
// hold only texts the screens know.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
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
        identify_pass(nullptr);
        for (int g = 0; g < total_boards && g < MAX_ADAPTERS; ++g) {
            slot = g;
            find_board_driver(g);
            const adapt_info_rec& a = adapt_info[g];
            if (a.bd_type == BD_KM || a.bd_type == BD_RTKM) get_status(g);
            a_line = 1;
            conc = 0;
            for (int ch = 0; ch < 2; ++ch) {
                get_channel(ch, &bs);
                get_errors();
            }
        }
    }

    void check_tables(int k) {
        static const std::set<std::string> states = {"NA", "AC", "DN", "**", "vv", "ww"};
        for (int i = 0; i < MAX_CONCS; ++i)
            EXPECT_TRUE(states.count(cons_tbl[i]))
                << "request " << k << ": state " << i << " \"" << cons_tbl[i] << "\"";
        for (int r = 0; r < 16; ++r)
            EXPECT_LT(std::strlen(config_list[r]), sizeof config_list[r]) << "request " << k;
        for (const adapt_info_rec& a : adapt_info) {
            EXPECT_GE(a.line1conc, 0) << "request " << k;
            EXPECT_GE(a.line2conc, 0) << "request " << k;
            EXPECT_LT(std::strlen(a.display_config), sizeof a.display_config) << "request " << k;
            int concs = a.line1conc + a.line2conc;
            for (int i = 1; i < concs && i < MAX_CONCS; ++i)
                EXPECT_GE(a.conc_start[i], a.conc_start[i - 1]) << "request " << k;
        }
        EXPECT_TRUE(host_transmit >= 0 || host_transmit == HOST_COUNT_FAILED) << "request " << k;
    }
};

TEST_F(FaultLoop, EveryRefusedRequestOfAPassEndsInATextTheScreensKnow) {
    int injected_at = 0;
    for (int k = 1; k < 500; ++k) {
        kiv_reset_all();
        lab::SimHost& lab_host = start(lab::default_lab_text());
        host::install(&lab_host);
        Open_Devs();
        ASSERT_GE(lumofd, 0);
        int seen = 0;
        bool hit = false;
        lab_host.set_fault_hook([&](const lab::DriverCall&) {
            if (++seen != k) return false;
            hit = true;
            return true;
        });
        pass();
        check_tables(k);
        close_devs();
        host::install(nullptr);
        if (!hit) break;
        injected_at = k;
    }
    // The pass makes requests, and every one of them was refused once.
    EXPECT_GT(injected_at, 10);
}

}  // namespace
