// The statistics screen as a person sees it, and the record a finished game leaves.
#include "game_rules.hpp"
#include "pty_harness.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

using namespace fiveword::e2e;
using fiveword_test::TOP_KEY_ROW;

namespace {

// Runs the real program in a pseudo-terminal, seeded with a prepared statistics record, and judges
// it by the cells it shows and the file it leaves. One test reads the statistics screen cell by
// cell. The other plays a losing game and then leaves a second one unfinished, reading the record
// back after each. Both wait for known text before they look or type, because output arrives
// asynchronously.
PtyOptions with_record(std::string record) {
    PtyOptions options;
    options.program = FIVEWORD_BINARY;
    options.stats_txt = std::move(record);
    return options;
}

// Each block fills one screen column but takes three bytes in UTF-8, so bars are compared as whole
// strings, not by byte length.
std::string blocks(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        text += "█";
    }
    return text;
}

TEST(StatisticsScreen, RowsCountsAtColumnNineAndBarsAtColumnSeventeen) {
    PtyProgram p(with_record(counter_block({20, 1, 2, 6, 4, 2, 0, 5})));
    ASSERT_TRUE(p.wait_first_screen()) << p.describe();
    // The screen may reach the terminal in several pieces; the total comes last.
    ASSERT_TRUE(p.wait_for_text(17, 1, "total:")) << p.describe();
    ASSERT_TRUE(p.wait_for_text(17, 9, "20")) << p.describe();
    // The bar lengths match count * 50 / total, rounded down: with a total of 20, a count of 1
    // gives 2 (from 2.5) and 5 gives 12 (from 12.5).
    const struct {
        int row;
        const char* label;
        const char* count;
        int bar;
    } lines[] = {{3, "1:", "1", 2},       {5, "2:", "2", 5},  {7, "3:", "6", 15},
                 {9, "4:", "4", 10},      {11, "5:", "2", 5}, {13, "6:", "0", 0},
                 {15, "failed:", "5", 12}};
    for (const auto& line : lines) {
        SCOPED_TRACE(line.label);
        EXPECT_EQ(p.text_at(line.row, 1, static_cast<int>(std::string(line.label).size())),
                  line.label);
        EXPECT_EQ(p.text_at(line.row, 9, static_cast<int>(std::string(line.count).size())),
                  line.count);
        const std::string text = p.row_text(line.row);
        // The first 16 columns are ASCII, so byte offset 16 is column 17. The size test covers a
        // row without a bar, whose text may be too short for substr, which throws past the end.
        EXPECT_EQ(text.size() > 16 ? text.substr(16) : "", blocks(line.bar)) << text;
        if (line.row < 15) {
            EXPECT_EQ(p.row_text(line.row + 1), "") << "an empty row after a winning line";
        }
    }
    EXPECT_EQ(p.row_text(1), "Press ESC to leave, or any key to play");
    EXPECT_EQ(p.row_text(16), "══════════════") << "no empty row before the rule";
    EXPECT_EQ(p.text_at(17, 9, 2), "20");
    // White on black whatever the terminal's own colours: the take-over selects both,
    // and the clear fills the screen with the black background.
    for (int row = 1; row <= p.rows(); ++row) {
        for (int col = 1; col <= p.cols(); ++col) {
            const Cell cell = p.cell(row, col);
            ASSERT_EQ(cell.bg, 0) << "row " << row << ", column " << col;
            // A blank cell shows no foreground, so only its background matters.
            if (cell.ch != U' ') {
                ASSERT_EQ(cell.fg, 15) << "row " << row << ", column " << col;
            }
        }
    }
    p.send("\x1b");
    const auto status = p.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exit_code(), 0);
}

// A file that cannot be opened yields an empty string, so a missing record fails the comparison
// with a counter block.
std::string file_in(const PtyProgram& p, const std::string& name) {
    std::ifstream file(p.work_dir() + "/" + name, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

TEST(StatisticsFile, ALostGameIsRecordedAtOnceAndAnAbandonedOneNever) {
    PtyProgram p(with_record(counter_block({3, 1, 1, 0, 0, 0, 0, 1})));
    ASSERT_TRUE(p.wait_first_screen()) << p.describe();
    p.send("x");
    ASSERT_TRUE(p.wait_for_text(TOP_KEY_ROW.row, TOP_KEY_ROW.first_col, TOP_KEY_ROW.letters))
        << p.describe();
    // A repeated word still uses up a row, so six entries fill the board.
    for (int row = 0; row < 6; ++row) {
        p.send("pally\n");
    }
    ASSERT_TRUE(p.wait_for_text(10, 2, "Too bad!")) << p.describe();
    // The program is still running here, so the record cannot come from its exit. The loss raises
    // the first counter from 3 to 4 and the last from 1 to 2.
    EXPECT_EQ(file_in(p, "stats.txt"), counter_block({4, 1, 1, 0, 0, 0, 0, 2}))
        << "recorded before the end screen";
    p.send("x");
    ASSERT_TRUE(p.wait_for_text(TOP_KEY_ROW.row, TOP_KEY_ROW.first_col, TOP_KEY_ROW.letters))
        << p.describe();
    // Two rows leave the game undecided when ESC ends it, so the counters must stay as the lost
    // game left them.
    p.send("pally\npally\n\x1b");
    const auto status = p.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exit_code(), 0);
    EXPECT_EQ(file_in(p, "stats.txt"), counter_block({4, 1, 1, 0, 0, 0, 0, 2}));
}

} // namespace
