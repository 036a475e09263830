// Drawing primitives with their two-digit fields, the board with its frame, and the
// three game screens; the board and cursor data.
#pragma once

#include <array>
#include <cstdint>

namespace fiveword {

// ---------------------------------------------------------------------------------------
// Board and cursor

// Six row slots of 8 bytes; cell (row, column) is byte 8 * row + column.
alignas(8) extern std::array<unsigned char, 48> TABLE_CHARACTERS;
alignas(8) extern std::array<unsigned char, 48> TABLE_COLORS;
extern std::uint64_t CURRENT_WORD_INDEX;
extern std::uint64_t CURRENT_WORD_CHARACTER_INDEX;

// ---------------------------------------------------------------------------------------
// Layout

inline constexpr std::uint64_t GRID_OFFSET_Y = 2;
inline constexpr std::uint64_t GRID_OFFSET_X = 5;
inline constexpr std::uint64_t KEYBOARD_OFFSET_Y = 10;
inline constexpr std::uint64_t KEYBOARD_OFFSET_X = 2;

// ---------------------------------------------------------------------------------------
// Texts

extern char SM_MOVE_CURSOR[];
extern char SM_SET_BG_COLOR[];

inline constexpr char HORIZONTAL_BORDER[] = "═";
inline constexpr char VERTICAL_BORDER[] = "║";
// Top left, top right, bottom right, bottom left.
inline constexpr char CORNER_BORDER[4][4] = {"╔", "╗", "╝", "╚"};
inline constexpr char CLEAR_SCREEN_STRING[] = "\x1b[2J";
inline constexpr char WON_MESSAGE[] =
    "\x1b[6mYou guessed it!\x1b[25m\n Press ESC to leave, or any key to play again.";
inline constexpr char GAMEOVER_MESSAGE1[] = "Too bad! The word was ";
inline constexpr char GAMEOVER_MESSAGE2[] = ".\n Press ESC to leave, or any key to play again.";

static_assert(sizeof WON_MESSAGE - 1 == 71);
static_assert(sizeof GAMEOVER_MESSAGE1 - 1 + 5 + sizeof GAMEOVER_MESSAGE2 - 1 == 75);

// ---------------------------------------------------------------------------------------
// Operations

std::uint16_t itoa100(std::uint64_t number);
void screen_manager_move_cursor(std::uint64_t row, std::uint64_t column);
void screen_manager_set_bg_color(std::uint64_t color);
void screen_manager_output_char(std::uint64_t character);

void show_grid();
void draw_grid_border();
void show_game_screen();
void show_won_screen();
void show_gameover_screen();

} // namespace fiveword
