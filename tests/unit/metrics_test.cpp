// The metrics families that no lab of the program reaches: the modules of a
// module-based adapter, which the program opens only when its module probe
// answers. Their help, type, labels and values, exactly, from an inventory
// that has them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "entry/entry.h"
#include "lab_fixture.h"
#include "platform/host.h"
#include "report/records.h"
#include "report/report.h"

namespace {

class MetricsFamilies : public LabHostTest {
protected:
    void SetUp() override {
        LabHostTest::SetUp();
        kiv_reset_all();
        start("[host]\nclock = \"virtual\"\n[driver.zent]\n[driver.welk]\nnodes = [0]\n");
        host::install(sim.get());
    }
    void TearDown() override {
        kiv_reset_all();
        host::install(nullptr);
        LabHostTest::TearDown();
    }
    std::string written(const std::string& file) {
        std::ifstream in(root() + file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// The lines of a family: its help and type lines and its samples.
std::string family(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        const bool comment = line.rfind("# HELP " + name + " ", 0) == 0 ||
                             line.rfind("# TYPE " + name + " ", 0) == 0;
        if (comment || line.rfind(name + "{", 0) == 0 || line.rfind(name + " ", 0) == 0)
            out += line + "\n";
    }
    return out;
}

TEST_F(MetricsFamilies, ModulesOfAModuleBasedAdapter) {
    Inventory inv;
    inv.counted = 1;
    AdapterRecord a;
    a.number = 1;
    a.listed = a.described = a.up = a.has_screen = true;
    a.type_text = "Vqm(EISA)";
    a.type = "Vqm";
    a.bus = "EISA";
    a.state = "OK";
    a.bd_type = BD_MODULE;
    a.kind = CHAN_MODULE_BASED;
    a.ports = 20;
    a.modules = {{0, "16qm", 16, false}, {1, "M4qm", 4, true}};
    inv.adapters.push_back(a);
    report_metrics(inv, "/kiv.prom", false, "kiv");
    const std::string text = written("/kiv.prom");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(family(text, "kiv_module_info"),
              "# HELP kiv_module_info A module of a module-based adapter: its type and whether it "
              "carries modems (always 1).\n"
              "# TYPE kiv_module_info gauge\n"
              "kiv_module_info{adapter=\"1\",line=\"1\",concentrator=\"1\",type=\"16qm\","
              "modems=\"no\"} 1\n"
              "kiv_module_info{adapter=\"1\",line=\"1\",concentrator=\"2\",type=\"M4qm\","
              "modems=\"yes\"} 1\n");
    EXPECT_EQ(family(text, "kiv_module_ports"),
              "# HELP kiv_module_ports Ports on the module.\n"
              "# TYPE kiv_module_ports gauge\n"
              "kiv_module_ports{adapter=\"1\",line=\"1\",concentrator=\"1\"} 16\n"
              "kiv_module_ports{adapter=\"1\",line=\"1\",concentrator=\"2\"} 4\n");
    // An adapter whose screens do not open shows no modules.
    inv.adapters[0].has_screen = false;
    report_metrics(inv, "/kiv.prom", false, "kiv");
    const std::string closed = written("/kiv.prom");
    ASSERT_FALSE(closed.empty());
    EXPECT_EQ(family(closed, "kiv_module_info"), "");
    EXPECT_EQ(family(closed, "kiv_module_ports"), "");
}

}  // namespace
