// A curses screen on a throw-away terminal, for code that needs one.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "entry/entry.h"
#include "screen/screen.h"

class CursesTest : public ::testing::Test {
protected:
    // Starts curses for a terminal of the given type; TERMOPTS as given
    // (nullptr: unset). The attribute options are read afresh.
    void start(const char* term, const char* termopts = nullptr, int rows = 24, int cols = 80) {
        kiv_reset_all();
        setenv("TERM", term, 1);
        if (termopts)
            setenv("TERMOPTS", termopts, 1);
        else
            unsetenv("TERMOPTS");
        out_ = std::fopen("/dev/null", "w");
        in_ = std::fopen("/dev/null", "r");
        // TERM may name a terminal without a description here: what is
        // looked at then is the name alone.
        screen_ = newterm(term, out_, in_);
        if (!screen_) screen_ = newterm("xterm", out_, in_);
        ASSERT_NE(screen_, nullptr) << term;
        set_term(screen_);
        resizeterm(rows, cols);
        start_color();
    }
    void TearDown() override {
        if (screen_) {
            endwin();
            delscreen(screen_);
        }
        if (out_) std::fclose(out_);
        if (in_) std::fclose(in_);
        screen_ = nullptr;
        kiv_reset_all();
    }
    // The text of row r of w, trailing blanks kept.
    static std::string row_text(WINDOW* w, int r) {
        std::string s;
        for (int c = 0; c < getmaxx(w); ++c) s += static_cast<char>(mvwinch(w, r, c) & A_CHARTEXT);
        return s;
    }

    SCREEN* screen_ = nullptr;
    std::FILE* out_ = nullptr;
    std::FILE* in_ = nullptr;
};
