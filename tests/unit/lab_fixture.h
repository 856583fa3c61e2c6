// A simulated host made from lab text, with a fresh sandbox per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lab_file.h"
#include "sim_host.h"

// data/labs of the source tree, whose path the build gives: __FILE__ is
// relative in a build that maps its file names (-ffile-prefix-map).
inline std::filesystem::path lab_data_dir() {
    return std::filesystem::path(KIV_SOURCE_DIR) / "data" / "labs";
}

class LabHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kiv-lab-test.XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir = buf.data();
    }
    void TearDown() override {
        sim.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // A SimHost on the lab text; a lab the reader refuses fails the test.
    lab::SimHost& start(const std::string& toml) {
        lab::Lab model;
        lab::LabError err;
        EXPECT_TRUE(lab::parse_lab(toml, "test.toml", &model, &err)) << err.text();
        sim = std::make_unique<lab::SimHost>(std::move(model), lab::Sandbox(dir + "/root"));
        EXPECT_TRUE(sim->ready());
        return *sim;
    }

    std::string root() const { return dir + "/root"; }

    // The journal's lines, in order.
    std::vector<std::string> journal() const {
        std::ifstream in(root() + "/lab/journal");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    std::string last_line() const {
        auto lines = journal();
        return lines.empty() ? "" : lines.back();
    }

    std::string dir;
    std::unique_ptr<lab::SimHost> sim;
};
