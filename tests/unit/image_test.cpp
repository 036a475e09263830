// The program image holds the game state exactly as the reset leaves it, so the first game
// needs no reset. Its own executable: nothing may touch the state before this test.
#include <gtest/gtest.h>

#include "support.hpp"

#include "fiveword.hpp"
#include "keyboard.hpp"
#include "screen_manager.hpp"
#include "state_manager.hpp"
#include "syscalls.hpp"

using namespace fiveword;

namespace {

struct Snapshot {
    std::int64_t phase;
    std::uint64_t target, row, column;
    std::array<unsigned char, 48> characters, colors;
    std::array<unsigned char, 128> keys, counts;
};

Snapshot take() {
    return {GAMESTATE,
            TARGET_WORD,
            CURRENT_WORD_INDEX,
            CURRENT_WORD_CHARACTER_INDEX,
            std::to_array(TABLE_CHARACTERS),
            std::to_array(TABLE_COLORS),
            std::to_array(KEYBOARD_CHARACTER_COLORS),
            std::to_array(TARGET_CHAR_TABLE)};
}

TEST(ProgramImage, HoldsTheResetStateByteForByte) {
    const Snapshot at_load = take();
    TABLE_COLORS[3] = 1;
    GAMESTATE = 2;
    reset_gamestate();
    const Snapshot after_reset = take();
    EXPECT_EQ(at_load.phase, after_reset.phase);
    EXPECT_EQ(at_load.target, after_reset.target);
    EXPECT_EQ(at_load.row, after_reset.row);
    EXPECT_EQ(at_load.column, after_reset.column);
    EXPECT_EQ(at_load.characters, after_reset.characters);
    EXPECT_EQ(at_load.colors, after_reset.colors);
    EXPECT_EQ(at_load.keys, after_reset.keys);
    EXPECT_EQ(at_load.counts, after_reset.counts);
    EXPECT_EQ(after_reset.characters, fiveword_test::filled<48>(' '));
}

} // namespace
