// Key-sequence fuzzer. Every input is one run of key presses through the real key handling
// and row judgement, starting from a fresh game. A small model of the rules follows
// along; after every key the game state is held against the invariants of the board, the
// keyboard and the letter counts, and against the model; every write that reaches the
// standard output is checked, and the screen of the current phase is drawn as the main
// loop would draw it, shown on a terminal screen in memory and judged cell by cell against
// the model.
//
// Input layout: bytes 0 and 1 (little-endian) pick the target in the answer list; every
// later byte is one key. After a key that leaves an end screen for a new game, the next
// two bytes pick that game's target in the same way. Byte 27 (ESC) would end the process
// and is dropped.
//
// The harness replaces three libc functions for the game's use: write on file descriptor
// 1 records each write instead of printing it; nanosleep checks the pause of the
// rejected-row flash and returns at once; _exit fails the run, since no key that reaches
// the game may end the process. The working directory is a fresh empty directory, so the
// statistics file never exists and finished games only change the counters in memory;
// file arguments are made absolute first, and crash files go to the starting directory.

#include "fiveword.hpp"
#include "game_rules.hpp"
#include "game_screens.hpp"
#include "input_manager.hpp"
#include "keyboard.hpp"
#include "print_buff.hpp"
#include "screen_manager.hpp"
#include "state_manager.hpp"
#include "stats_manager.hpp"
#include "syscalls.hpp"
#include "terminal_screen.hpp"
#include "word_manager.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace fiveword;
// The model's colours and keys are the rules', not the game's own constants.
using fiveword_test::BLACK;
using fiveword_test::DEL;
using fiveword_test::ENTER;
using fiveword_test::ESC;
using fiveword_test::GREEN;
using fiveword_test::GREY;
using fiveword_test::RED;
using fiveword_test::YELLOW;

namespace {

// ---------------------------------------------------------------------------------------
// The working directories

// The working directory that the fuzzer was started in, and whether the game's own empty
// directory has been entered.
char STARTING_DIRECTORY[4096];
char EMPTY_DIRECTORY[4096];
bool IN_EMPTY_DIRECTORY = false;

void remove_empty_directory() {
    // Fails, and so leaves the directory for inspection, if anything was made in it.
    if (IN_EMPTY_DIRECTORY) {
        rmdir(EMPTY_DIRECTORY);
    }
}

// ---------------------------------------------------------------------------------------
// Failure report

// Where the run is, for the report of a broken check.
struct Position {
    std::size_t key_index = 0;
    int key = -1;
    std::uint64_t target = 0;
};
Position POSITION;

void print_target(std::uint64_t word) {
    for (int i = 0; i < 5; ++i) {
        std::fputc(static_cast<int>((word >> (8 * i)) & 0xFF), stderr);
    }
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "\nkey_fuzzer: check failed: %s\n  at input byte %zu, key %d, target ",
                 what, POSITION.key_index, POSITION.key);
    print_target(POSITION.target);
    std::fprintf(stderr, "\n  GAMESTATE %lld, row %llu, column %llu\n",
                 static_cast<long long>(GAMESTATE),
                 static_cast<unsigned long long>(CURRENT_WORD_INDEX),
                 static_cast<unsigned long long>(CURRENT_WORD_CHARACTER_INDEX));
    remove_empty_directory();
    std::abort();
}

void check(bool condition, const char* what) {
    if (!condition) {
        fail(what);
    }
}

// ---------------------------------------------------------------------------------------
// What reaches the standard output

// The writes to file descriptor 1 since the last reset: their bytes, one after the other,
// and the length of each.
struct Capture {
    std::array<char, 1 << 15> bytes{};
    std::array<std::size_t, 16> lengths{};
    std::size_t used = 0;
    std::size_t count = 0;
    int pauses = 0;
    std::size_t writes_before_pause = 0;

    void reset() {
        used = 0;
        count = 0;
        pauses = 0;
        writes_before_pause = 0;
    }
    std::string_view write_at(std::size_t index) const {
        std::size_t offset = 0;
        for (std::size_t i = 0; i < index; ++i) {
            offset += lengths[i];
        }
        return {bytes.data() + offset, lengths[index]};
    }
};
Capture CAPTURE;

// True while the game's code runs; the replaced functions act only then.
bool IN_GAME = false;

void record_write(const void* buffer, std::size_t length) {
    check(CAPTURE.count < CAPTURE.lengths.size(), "more writes to stdout than any step makes");
    check(CAPTURE.used + length <= CAPTURE.bytes.size(), "more bytes to stdout than any step");
    std::memcpy(CAPTURE.bytes.data() + CAPTURE.used, buffer, length);
    CAPTURE.used += length;
    CAPTURE.lengths[CAPTURE.count++] = length;
}

void check_pause(const timespec* request);

} // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    if (fd != 1 || !IN_GAME) {
        return static_cast<ssize_t>(syscall(SYS_write, fd, buffer, count));
    }
    record_write(buffer, count);
    return static_cast<ssize_t>(count);
}

extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining) {
    if (!IN_GAME) {
        return static_cast<int>(syscall(SYS_nanosleep, request, remaining));
    }
    check_pause(request);
    return 0;
}

extern "C" void _exit(int status) {
    if (IN_GAME) {
        fail("the game took the exit path");
    }
    syscall(SYS_exit_group, status);
    __builtin_unreachable();
}

namespace {

// ---------------------------------------------------------------------------------------
// Word lists, sorted for lookup

std::array<std::uint64_t, ALLOWED_WORD_COUNT> ALLOWED_SORTED;
std::array<std::uint64_t, NUMBER_OF_WORDS> ANSWERS_UPPER_SORTED;

void sort_lists() {
    std::ranges::copy(WORDLIST, ALLOWED_SORTED.begin());
    std::sort(ALLOWED_SORTED.begin(), ALLOWED_SORTED.end());
    for (std::size_t i = 0; i < NUMBER_OF_WORDS; ++i) {
        ANSWERS_UPPER_SORTED[i] = WORDLIST2[i] - CASE_OFFSET;
    }
    std::sort(ANSWERS_UPPER_SORTED.begin(), ANSWERS_UPPER_SORTED.end());
}

// Five upper-case letters, first letter in the low byte.
std::uint64_t pack_upper(const unsigned char* letters) {
    std::uint64_t word = 0;
    for (int i = 4; i >= 0; --i) {
        word = word << 8 | letters[i];
    }
    return word;
}

bool is_allowed(std::uint64_t upper_word) {
    return std::binary_search(ALLOWED_SORTED.begin(), ALLOWED_SORTED.end(),
                              upper_word + CASE_OFFSET);
}

bool is_answer(std::uint64_t upper_word) {
    return std::binary_search(ANSWERS_UPPER_SORTED.begin(), ANSWERS_UPPER_SORTED.end(), upper_word);
}

// ---------------------------------------------------------------------------------------
// The model of the rules

enum class Event { Nothing, Flash, Accepted, Won, Lost, NewGame };

bool is_letter(unsigned byte) {
    return byte >= 'A' && byte <= 'Z';
}

struct Model {
    std::uint64_t target = 0;
    unsigned char cells[6][5];
    unsigned char colors[6][5];
    unsigned char keys[26];
    unsigned char counts[26];
    std::uint64_t row = 0;
    std::uint64_t column = 0;
    std::int64_t phase = 1;

    unsigned char target_letter(std::uint64_t column_index) const {
        return static_cast<unsigned char>(target >> (8 * column_index));
    }

    void new_game(std::uint64_t word) {
        target = word;
        std::memset(cells, ' ', sizeof cells);
        std::memset(colors, GREY, sizeof colors);
        std::memset(keys, GREY, sizeof keys);
        std::memset(counts, 0, sizeof counts);
        row = 0;
        column = 0;
        phase = 1;
    }

    std::string_view letters(const unsigned char* word) const {
        return {reinterpret_cast<const char*>(word), 5};
    }

    // The row's cells and its letters' keys take the colours the rules give them; the
    // letter counts are left with the target's occurrences that no cell of the row matched.
    void judge_row() {
        unsigned char target_letters[5];
        for (std::uint64_t i = 0; i < 5; ++i) {
            target_letters[i] = target_letter(i);
        }
        const std::string_view guess = letters(cells[row]);
        const std::string_view answer = letters(target_letters);
        const fiveword_test::RowColours judged = fiveword_test::row_colours(guess, answer);
        std::memset(counts, 0, sizeof counts);
        for (std::uint64_t i = 0; i < 5; ++i) {
            ++counts[target_letters[i] - 'A'];
        }
        for (std::uint64_t i = 0; i < 5; ++i) {
            const int letter = cells[row][i] - 'A';
            colors[row][i] = static_cast<unsigned char>(judged[i]);
            counts[letter] -= judged[i] != GREY ? 1 : 0;
            keys[letter] = static_cast<unsigned char>(
                fiveword_test::key_after(keys[letter], guess[i], guess, answer));
        }
    }

    Event submit() {
        const std::uint64_t word = pack_upper(cells[row]);
        if (!is_allowed(word)) {
            return Event::Flash;
        }
        Event event = Event::Accepted;
        if (word == target) {
            std::memset(colors[row], GREEN, 5);
            phase = 2;
            event = Event::Won;
        } else {
            judge_row();
            if (row == 5) {
                phase = 3;
                event = Event::Lost;
            }
        }
        ++row;
        column = 0;
        return event;
    }

    // The target of a new game is set by the caller.
    Event press(unsigned key) {
        if (phase >= 2) {
            new_game(0);
            return Event::NewGame;
        }
        if (key == DEL) {
            if (column > 0) {
                cells[row][--column] = ' ';
            }
            return Event::Nothing;
        }
        if (key == ENTER) {
            return column == 5 ? submit() : Event::Nothing;
        }
        if (column == 5) {
            return Event::Nothing;
        }
        if (key >= 'a' && key <= 'z') {
            key -= 32;
        }
        if (is_letter(key)) {
            cells[row][column++] = static_cast<unsigned char>(key);
        }
        return Event::Nothing;
    }
};

Model MODEL;

// ---------------------------------------------------------------------------------------
// The screens as a terminal shows them, judged against the model

constexpr std::string_view CLEAR = "\x1b[2J";
constexpr std::size_t GAME_SCREEN_WRITES[4] = {4, 570, 296, 504};
constexpr std::size_t WON_SCREEN_WRITES[4] = {4, 570, 296, 79};
constexpr std::size_t GAMEOVER_SCREEN_WRITES[4] = {4, 570, 296, 83};
constexpr std::string_view SECOND_LINE = " Press ESC to leave, or any key to play again.";

fiveword_test::TerminalScreen SCREEN;

void check_shown(const std::string& differences) {
    if (!differences.empty()) {
        fail(differences.c_str());
    }
}

// What the board shows: the model's, with the cursor row in another colour during the flash.
void check_board_shown(int cursor_row_color) {
    unsigned char colors[6][5];
    std::memcpy(colors, MODEL.colors, sizeof colors);
    if (cursor_row_color >= 0) {
        std::memset(colors[MODEL.row], cursor_row_color, sizeof colors[MODEL.row]);
    }
    check_shown(fiveword_test::board_differences(SCREEN, {&MODEL.cells[0][0], &colors[0][0], 5}));
    check_shown(fiveword_test::frame_differences(SCREEN));
}

void check_message_shown(std::int64_t phase) {
    std::string first_line = "You guessed it!";
    if (phase == 3) {
        first_line = "Too bad! The word was ";
        for (std::uint64_t i = 0; i < 5; ++i) {
            first_line += static_cast<char>(MODEL.target_letter(i));
        }
        first_line += ".";
    }
    check_shown(fiveword_test::message_differences(SCREEN, first_line, SECOND_LINE));
}

// The four writes of one screen, starting at the given write, on a terminal just opened.
void check_screen_writes(std::size_t first, std::int64_t phase, int cursor_row_color) {
    const std::size_t* lengths = phase == 1   ? GAME_SCREEN_WRITES
                                 : phase == 2 ? WON_SCREEN_WRITES
                                              : GAMEOVER_SCREEN_WRITES;
    check(CAPTURE.count >= first + 4, "a screen made fewer than four writes");
    for (std::size_t i = 0; i < 4; ++i) {
        check(CAPTURE.lengths[first + i] == lengths[i],
              phase == 1   ? "a game screen write of the wrong length"
              : phase == 2 ? "a won screen write of the wrong length"
                           : "a gameover screen write of the wrong length");
    }
    check(CAPTURE.write_at(first) == CLEAR, "a screen does not start by clearing");
    SCREEN.reset();
    for (std::size_t i = 0; i < 4; ++i) {
        SCREEN.feed(CAPTURE.write_at(first + i));
    }
    check_board_shown(cursor_row_color);
    if (phase == 1) {
        check_shown(fiveword_test::keyboard_differences(SCREEN, MODEL.keys));
    } else {
        check_message_shown(phase);
    }
    check_shown(fiveword_test::blank_elsewhere(SCREEN, phase == 1));
    check(SCREEN.pen_bg() == BLACK, "black is not in force after a screen");
}

// The flash: the red row is on the screen when the pause begins.
void check_pause(const timespec* request) {
    check(request != nullptr && request->tv_sec == 0 && request->tv_nsec == 130000000,
          "the flash pause is not 0 s + 130,000,000 ns");
    check(CAPTURE.pauses == 0, "more than one pause in one key");
    ++CAPTURE.pauses;
    CAPTURE.writes_before_pause = CAPTURE.count;
    for (std::uint64_t i = 0; i < 5; ++i) {
        check(TABLE_COLORS[8 * CURRENT_WORD_INDEX + i] == RED,
              "the rejected row is not red during the pause");
    }
}

// ---------------------------------------------------------------------------------------
// The state after a key

struct Snapshot {
    std::array<unsigned char, 128> keys;
    std::array<std::uint64_t, 8> stats;
};

Snapshot take_snapshot() {
    return {std::to_array(KEYBOARD_CHARACTER_COLORS), std::to_array(STATS_BUFFER)};
}

unsigned char target_letter(std::uint64_t column) {
    return static_cast<unsigned char>(TARGET_WORD >> (8 * column));
}

void check_target() {
    check((TARGET_WORD & ~WORD5BYTEMASK) == 0, "target bytes 5-7 not zero");
    for (std::uint64_t i = 0; i < 5; ++i) {
        check(is_letter(target_letter(i)), "target holds a byte that is no upper-case letter");
    }
    check(is_answer(TARGET_WORD), "target is not in the answer list");
}

void check_cursor_and_board() {
    const std::int64_t phase = GAMESTATE;
    check(phase >= 1 && phase <= 3, "GAMESTATE outside 1..3");
    const std::uint64_t row = CURRENT_WORD_INDEX;
    const std::uint64_t column = CURRENT_WORD_CHARACTER_INDEX;
    check(row <= 6, "cursor row past 6");
    check(row < 6 || phase >= 2, "cursor row 6 while playing");
    check(column <= 5, "cursor column past 5");
    check(phase == 1 || column == 0, "cursor column not 0 on an end screen");
    check(phase != 2 || row >= 1, "won with no accepted row");
    check(phase != 3 || row == 6, "lost before the sixth row");

    for (std::uint64_t y = 0; y < 6; ++y) {
        const unsigned char* cells = TABLE_CHARACTERS + 8 * y;
        const unsigned char* colors = TABLE_COLORS + 8 * y;
        for (std::uint64_t x = 0; x < 8; ++x) {
            check(cells[x] == ' ' || is_letter(cells[x]), "a cell holds neither space nor letter");
            check(colors[x] == GREY || colors[x] == GREEN || colors[x] == YELLOW,
                  "a cell colour outside grey, green, yellow");
        }
        for (std::uint64_t x = 5; x < 8; ++x) {
            check(cells[x] == ' ', "a filler byte of a row slot is no space");
        }
        for (std::uint64_t x = 0; x < 5; ++x) {
            if (y < row) {
                check(is_letter(cells[x]), "an accepted row holds a space");
                check((colors[x] == GREEN) == (cells[x] == target_letter(x)),
                      colors[x] == GREEN ? "a green cell differs from the target letter"
                                         : "a cell equal to the target letter not green");
            } else if (y == row && phase == 1) {
                check(x < column ? is_letter(cells[x]) : cells[x] == ' ',
                      x < column ? "a typed cell before the cursor holds no letter"
                                 : "a cell at or after the cursor is not empty");
                check(colors[x] == GREY, "the cursor row is coloured");
            } else {
                check(cells[x] == ' ', "a row below the cursor is not empty");
                check(colors[x] == GREY, "a row below the cursor is coloured");
            }
        }
        if (y < row) {
            check(is_allowed(pack_upper(cells)), "an accepted row is no allowed word");
        }
    }
    if (phase == 2) {
        check(pack_upper(TABLE_CHARACTERS + 8 * (row - 1)) == TARGET_WORD,
              "won, but the last row is not the target");
    }
    if (phase >= 2) {
        for (std::uint64_t y = 0; y + 1 < row; ++y) {
            check(pack_upper(TABLE_CHARACTERS + 8 * y) != TARGET_WORD,
                  "the target was accepted before the end of the game");
        }
    }
}

void check_keys_and_counts(const Snapshot& before, Event event) {
    unsigned total = 0;
    for (unsigned c = 0; c < 128; ++c) {
        const unsigned char now = KEYBOARD_CHARACTER_COLORS[c];
        const unsigned char was = before.keys[c];
        if (!is_letter(c)) {
            check(now == GREY, "a key colour outside A-Z is not grey");
            check(TARGET_CHAR_TABLE[c] == 0, "a letter count outside A-Z is not zero");
            continue;
        }
        if (event == Event::NewGame) {
            check(now == GREY, "a key colour not grey in a new game");
        } else {
            check(now == was || (was == GREY && (now == BLACK || now == YELLOW || now == GREEN)) ||
                      (was == YELLOW && now == GREEN),
                  "a key colour moved other than grey to black/yellow/green or yellow to green");
        }
        check(TARGET_CHAR_TABLE[c] <= 5, "a letter count above 5");
        total += TARGET_CHAR_TABLE[c];
    }
    check(total <= 5, "the letter counts add up to more than 5");
}

void check_stats(const Snapshot& before, Event event) {
    std::array<std::uint64_t, 8> expected = before.stats;
    if (event == Event::Won || event == Event::Lost) {
        ++expected[0];
        ++expected[event == Event::Won ? MODEL.row : 7];
        check(access(STATS_PATH, F_OK) != 0, "a statistics file appeared");
    }
    check(std::to_array(STATS_BUFFER) == expected, "the statistics counters changed wrongly");
}

void check_against_model() {
    check(GAMESTATE == MODEL.phase, "GAMESTATE differs from the rules");
    check(CURRENT_WORD_INDEX == MODEL.row, "cursor row differs from the rules");
    check(CURRENT_WORD_CHARACTER_INDEX == MODEL.column, "cursor column differs from the rules");
    check(TARGET_WORD == MODEL.target, "target changed within a game");
    for (std::uint64_t y = 0; y < 6; ++y) {
        check(std::memcmp(TABLE_CHARACTERS + 8 * y, MODEL.cells[y], 5) == 0,
              "board letters differ from the rules");
        check(std::memcmp(TABLE_COLORS + 8 * y, MODEL.colors[y], 5) == 0,
              "board colours differ from the rules");
    }
    for (int letter = 0; letter < 26; ++letter) {
        check(KEYBOARD_CHARACTER_COLORS['A' + letter] == MODEL.keys[letter],
              "key colours differ from the rules");
        check(TARGET_CHAR_TABLE['A' + letter] == MODEL.counts[letter],
              "letter counts differ from the rules");
    }
}

// What a key itself wrote: nothing, or for a rejected row the red board, the pause, and
// the grey board again.
void check_key_output(Event event) {
    check(PRINT_BUFFER_INDEX == 0, "the output buffer is not empty after a key");
    if (event != Event::Flash) {
        check(CAPTURE.count == 0, "a key wrote to the screen");
        check(CAPTURE.pauses == 0, "a key paused without a rejected row");
        return;
    }
    check(CAPTURE.pauses == 1, "a rejected row without the pause");
    check(CAPTURE.writes_before_pause == 4, "the pause does not follow one game screen");
    check(CAPTURE.count == 8, "a rejected row did not draw exactly two game screens");
    check_screen_writes(0, 1, RED);
    check_screen_writes(4, 1, -1);
}

// The main loop draws the screen of the current phase before reading the next key.
void draw_and_check_screen() {
    CAPTURE.reset();
    IN_GAME = true;
    switch (GAMESTATE) {
    case 1:
        show_game_screen();
        break;
    case 2:
        show_won_screen();
        break;
    default:
        show_gameover_screen();
        break;
    }
    IN_GAME = false;
    check(CAPTURE.count == 4, "a screen did not take exactly four writes");
    check(CAPTURE.pauses == 0, "drawing a screen paused");
    check_screen_writes(0, GAMESTATE, -1);
    check(PRINT_BUFFER_INDEX == 0, "the output buffer is not empty after a screen");
}

// ---------------------------------------------------------------------------------------
// One input

// Two bytes, little-endian, pick an answer; missing bytes count as zero.
std::uint64_t pick_target(const std::uint8_t* data, std::size_t size, std::size_t& position) {
    std::uint64_t index = 0;
    for (int shift = 0; shift < 16 && position < size; shift += 8) {
        index |= static_cast<std::uint64_t>(data[position++]) << shift;
    }
    return answer_word(index % NUMBER_OF_WORDS);
}

// With KEY_FUZZER_TRACE set, every input ends with a line of what it did, for a look at
// what a seed or a crash file plays.
struct Tally {
    unsigned keys = 0, rejected = 0, accepted = 0, won = 0, lost = 0, new_games = 0;

    void count(Event event) {
        ++keys;
        rejected += event == Event::Flash;
        accepted += event == Event::Accepted || event == Event::Won || event == Event::Lost;
        won += event == Event::Won;
        lost += event == Event::Lost;
        new_games += event == Event::NewGame;
    }
    void print() const {
        std::fprintf(stderr,
                     "key_fuzzer: %u keys, %u rows rejected, %u accepted, %u games won, %u lost, "
                     "%u new games\n",
                     keys, rejected, accepted, won, lost, new_games);
    }
};
const bool TRACE = std::getenv("KEY_FUZZER_TRACE") != nullptr;

void set_target(std::uint64_t word) {
    TARGET_WORD = word;
    MODEL.target = word;
    POSITION.target = word;
}

} // namespace

// ---------------------------------------------------------------------------------------
// libFuzzer entry points

namespace {

// Arguments that name files: the positional ones (corpus directories and inputs) and the
// flags below. They are made absolute before the working directory changes.
constexpr std::string_view PATH_FLAGS[] = {
    "-artifact_prefix=",    "-exact_artifact_path=", "-dict=",
    "-merge_control_file=", "-features_dir=",        "-mutation_graph_file=",
    "-data_flow_trace=",    "-collect_data_flow=",   "-seed_inputs=",
};

std::vector<std::string> ARGUMENTS;
std::vector<char*> ARGUMENT_POINTERS;

std::string absolute(std::string_view path) {
    if (path.empty() || path.front() == '/') {
        return std::string(path);
    }
    return std::string(STARTING_DIRECTORY) + "/" + std::string(path);
}

// Also reports whether the process only supervises other fuzzing processes (-jobs,
// -workers, -fork), which run the inputs in directories of their own.
bool make_paths_absolute(int* argc, char*** argv) {
    bool supervises = false;
    bool has_artifact_prefix = false;
    for (int i = 0; i < *argc; ++i) {
        std::string_view argument = (*argv)[i];
        std::string rewritten(argument);
        if (i > 0 && !argument.empty() && argument.front() != '-') {
            rewritten = absolute(argument);
        }
        for (std::string_view flag : PATH_FLAGS) {
            if (argument.substr(0, flag.size()) == flag) {
                const std::string_view value = argument.substr(flag.size());
                // A seed list given as @file, or as several comma-separated paths, is
                // handed on as it is.
                if (flag != "-seed_inputs=" ||
                    (value.find(',') == value.npos && value.substr(0, 1) != "@")) {
                    rewritten = std::string(flag) + absolute(value);
                }
                has_artifact_prefix |= flag == "-artifact_prefix=";
            }
        }
        for (std::string_view flag : {"-jobs=", "-workers=", "-fork="}) {
            if (argument.substr(0, flag.size()) == flag && argument.substr(flag.size()) != "0") {
                supervises = true;
            }
        }
        ARGUMENTS.push_back(std::move(rewritten));
    }
    // Crash files go where the fuzzer was started, as they would without the change of
    // directory.
    if (!has_artifact_prefix) {
        ARGUMENTS.push_back("-artifact_prefix=" + std::string(STARTING_DIRECTORY) + "/");
    }
    for (std::string& argument : ARGUMENTS) {
        ARGUMENT_POINTERS.push_back(argument.data());
    }
    ARGUMENT_POINTERS.push_back(nullptr);
    *argc = static_cast<int>(ARGUMENTS.size());
    *argv = ARGUMENT_POINTERS.data();
    return supervises;
}

} // namespace

// The statistics file is looked up in the working directory: the game runs in a fresh
// empty directory, so no file exists and finished games change only the counters in
// memory.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    sort_lists();
    if (getcwd(STARTING_DIRECTORY, sizeof STARTING_DIRECTORY) == nullptr) {
        std::perror("key_fuzzer: getcwd");
        std::abort();
    }
    if (make_paths_absolute(argc, argv)) {
        return 0;
    }
    const char* base = std::getenv("TMPDIR");
    std::snprintf(EMPTY_DIRECTORY, sizeof EMPTY_DIRECTORY, "%s/key_fuzzer.XXXXXX",
                  base != nullptr && *base != 0 ? base : "/tmp");
    if (mkdtemp(EMPTY_DIRECTORY) == nullptr || chdir(EMPTY_DIRECTORY) != 0) {
        std::perror("key_fuzzer: no empty working directory");
        std::abort();
    }
    IN_EMPTY_DIRECTORY = true;
    std::atexit(remove_empty_directory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(IN_EMPTY_DIRECTORY, "inputs run outside the empty working directory");
    std::size_t position = 0;
    POSITION = {};
    Tally tally;
    reset_gamestate();
    GAMESTATE = 1;
    MODEL.new_game(0);
    set_target(pick_target(data, size, position));
    check_target();
    check(PRINT_BUFFER_INDEX == 0, "the output buffer is not empty at the start");
    draw_and_check_screen();

    while (position < size) {
        const unsigned key = data[position];
        POSITION.key_index = position++;
        POSITION.key = static_cast<int>(key);
        if (key == ESC) {
            continue;
        }
        const Snapshot before = take_snapshot();
        const Event event = MODEL.press(key);
        tally.count(event);

        CAPTURE.reset();
        IN_GAME = true;
        process_input_char(key);
        IN_GAME = false;

        check_key_output(event);
        if (event == Event::NewGame) {
            // The game draws its target at random; once that is checked, the input picks it.
            check(GAMESTATE == 1, "an end screen key did not start a new game");
            check_target();
            set_target(pick_target(data, size, position));
        }
        check_cursor_and_board();
        check_keys_and_counts(before, event);
        check_stats(before, event);
        check_against_model();
        draw_and_check_screen();
    }
    for (char byte : PRINT_BUFFER) {
        check(byte == 0, "the output buffer holds bytes past its index");
    }
    if (TRACE) {
        tally.print();
    }
    return 0;
}
