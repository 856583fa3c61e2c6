// The reports' reads of a port: each port read by itself, in a program that
// read nothing before, and amid the reads of every other port of the lab,
// in either order, gives the same record; the screens' selection is not
// what the reads take their port from, nor what they leave behind.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "channel/channel.h"
#include "default_lab.h"
#include "driver/driver.h"
#include "entry/entry.h"
#include "inventory/inventory.h"
#include "lab_fixture.h"
#include "report/records.h"

namespace {

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Everything a report prints of a port read.
std::string describe(const PortRecord& p) {
    std::ostringstream d;
    d << p.name << " read " << p.read << " inputs " << p.inputs << " legend [" << p.legend
      << "] signals";
    for (int i = 0; i < PORT_SIGNALS; ++i) d << " " << p.labels[i] << "=" << p.active[i];
    d << " fill " << p.tx_fill << "/" << p.rx_fill << " state " << p.conc_state;
    if (p.modes_read)
        d << " modes " << p.modes.input << "|" << p.modes.output << "|" << p.modes.control << "|"
          << p.modes.speed;
    return d.str();
}

class PortRead : public LabHostTest {
protected:
    void TearDown() override {
        close_devs();
        kiv_reset_all();
        host::install(nullptr);
        LabHostTest::TearDown();
    }

    // A program started afresh on the lab, on the virtual clock so that
    // nothing moves between reads but what the reads themselves make, with
    // its inventory taken.
    void start_afresh(const std::string& toml) {
        close_devs();
        kiv_reset_all();
        host::install(nullptr);
        sims.push_back(std::move(sim));
        lab::Lab model;
        lab::LabError err;
        ASSERT_TRUE(lab::parse_lab(toml, "lab.toml", &model, &err)) << err.text();
        model.host.clock = lab::Clock::simulated;
        sim = std::make_unique<lab::SimHost>(std::move(model),
                                             lab::Sandbox(dir + "/root" + std::to_string(++runs)));
        ASSERT_TRUE(sim->ready());
        host::install(sim.get());
        check_svr3();
        release_number();
        Open_Devs();
        inv = Inventory{};
        take_inventory(&inv);
    }

    std::vector<PortRecord> every_port() const {
        std::vector<PortRecord> ports;
        for (const AdapterRecord& a : inv.adapters)
            if (a.listed && a.up)
                for (const PortRecord& p : adapter_ports(a)) ports.push_back(p);
        return ports;
    }

    Inventory inv;
    std::vector<std::unique_ptr<lab::SimHost>> sims;
    int runs = 0;
};

TEST_F(PortRead, EachPortAloneAndAmidTheOthersGivesItsOwnRecord) {
    const std::vector<std::pair<std::string, std::string>> labs = {
        {"built-in", lab::default_lab_text()},
        {"two-zent-one-welk", read_text(lab_data_dir() / "two-zent-one-welk.toml")},
    };
    for (const auto& [name, toml] : labs) {
        SCOPED_TRACE(name);
        start_afresh(toml);
        std::vector<PortRecord> ports = every_port();
        ASSERT_GT(ports.size(), 2u);
        std::map<std::string, std::string> forward, backward;
        for (PortRecord& p : ports) {
            read_port(&p, true);
            forward[p.name] = describe(p);
        }
        for (auto it = ports.rbegin(); it != ports.rend(); ++it) {
            PortRecord p = *it;
            p.read = false;
            p.modes_read = false;
            read_port(&p, true);
            backward[p.name] = describe(p);
        }
        EXPECT_EQ(forward, backward);
        // Kinds of port that differ, each its own: some port was read, and
        // the records are not all one record.
        std::map<std::string, int> kinds;
        for (const auto& [port, text] : forward) ++kinds[text.substr(text.find(" read "))];
        EXPECT_GT(kinds.size(), 1u);
        for (const PortRecord& first : ports) {
            start_afresh(toml);
            for (PortRecord& p : every_port())
                if (p.name == first.name) {
                    read_port(&p, true);
                    EXPECT_EQ(describe(p), forward[p.name]);
                }
        }
    }
}

}  // namespace
