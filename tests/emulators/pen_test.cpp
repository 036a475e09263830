// The screens are legible whatever the terminal's default pen: the emulated terminal is
// given a light theme (black text on white) beside its own dark one, and no cell that
// holds a character may draw it in its background's colour.
#include "program_texts.hpp"
#include "pty_harness.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

using namespace fiveword::e2e;

namespace {

std::string rgb_text(Rgb c) {
    char text[32];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

// The cells whose character is drawn in the colour of the cell's background: how many,
// and the first few. (How far apart the colours are is judged in a real emulator, on its
// palette: libvterm's yellow is lighter than most.)
std::string illegible_cells(const PtyProgram& p) {
    constexpr int SHOWN = 6;
    int count = 0;
    std::string faults;
    for (int row = 1; row <= p.rows(); ++row) {
        for (int col = 1; col <= p.cols(); ++col) {
            const Cell cell = p.cell(row, col);
            if (cell.ch == U' ' || cell.fg_rgb != cell.bg_rgb) {
                continue;
            }
            if (++count <= SHOWN) {
                faults += "row " + std::to_string(row) + " column " + std::to_string(col) + " '" +
                          PtyProgram::utf8(cell.ch) + "' " + rgb_text(cell.fg_rgb) + " on " +
                          rgb_text(cell.bg_rgb) + "\n";
            }
        }
    }
    return count == 0 ? "" : std::to_string(count) + " cells, the first:\n" + faults;
}

struct Pen {
    const char* name;
    std::optional<Rgb> text;
    std::optional<Rgb> background;
};

const Pen PENS[] = {
    {"Dark", std::nullopt, std::nullopt},
    {"Light", Rgb{0, 0, 0}, Rgb{255, 255, 255}},
};

void PrintTo(const Pen& pen, std::ostream* out) {
    *out << pen.name;
}

class DefaultPen : public ::testing::TestWithParam<Pen> {};

TEST_P(DefaultPen, StatisticsGameAndEndScreensStandOutFromTheirBackground) {
    PtyOptions options;
    options.program = FIVEWORD_BINARY;
    options.stats_txt = counter_block({42, 1, 5, 12, 11, 6, 3, 4});
    options.default_text = GetParam().text;
    options.default_background = GetParam().background;
    PtyProgram p(std::move(options));

    ASSERT_TRUE(p.wait_first_screen()) << p.describe();
    ASSERT_TRUE(p.wait_for_text(17, 1, "total:")) << p.describe();
    ASSERT_TRUE(p.wait_quiet(milliseconds{100})) << p.describe();
    EXPECT_EQ(illegible_cells(p), "") << "the statistics screen\n" << p.describe();

    p.send("x");
    p.send(LOSING_ROWS.substr(0, 18));
    ASSERT_TRUE(p.wait_for([](const PtyProgram& s) {
        return s.text_at(4, 5, 5) == "DARNS" && s.raw().ends_with(GAME_SCREEN_END);
    })) << p.describe();
    EXPECT_EQ(illegible_cells(p), "") << "a game of three rows\n" << p.describe();

    p.send(LOSING_ROWS.substr(18));
    ASSERT_TRUE(p.wait_for([](const PtyProgram& s) {
        return s.row_text(11).ends_with(END_SCREEN_END);
    })) << p.describe();
    EXPECT_EQ(illegible_cells(p), "") << "the end screen\n" << p.describe();

    p.send("\x1b");
    ASSERT_TRUE(p.wait_exit()) << p.describe();
}

INSTANTIATE_TEST_SUITE_P(Emulator, DefaultPen, ::testing::ValuesIn(PENS),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
