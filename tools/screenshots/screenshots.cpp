// Makes the pictures of the README: runs the real program in the pseudo-terminal of the
// end-to-end harness, plays it key by key, and writes what the emulated terminal shows
// as SVG files.
//
//     fiveword_screenshots [--program PATH] [--words DIR] OUTPUT_DIR
//
// Pictures: statistics.svg (the first screen, over a made-up record), game.svg (a game
// in progress), won.svg (a won game) and lost.svg (a lost game, the word shown). The
// hidden word is the program's own random choice. The games are played by reading the
// colours off the screen and keeping the answers (from the word lists of DIR) that fit
// them: the won game is won by rows that fit, the lost game is lost by rows that the
// colours before them have already ruled out.
#include "game_rules.hpp"
#include "pty_harness.hpp"
#include "svg.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using fiveword::e2e::PtyOptions;
using fiveword::e2e::PtyProgram;

namespace {

// ---------------------------------------------------------------------------------------
// The screen of the program (terminal rows and columns counted from 1)

constexpr unsigned short SCREEN_ROWS = 17;
constexpr unsigned short SCREEN_COLS = 66;

// The board: row r (0 to 5) of the game on terminal row 2 + r, columns 5 to 9.
constexpr int BOARD_ROW = 2;
constexpr int BOARD_COL = 5;

using fiveword_test::GREEN;
using fiveword_test::RED;
using fiveword_test::YELLOW;

constexpr std::string_view CLEAR_SCREEN = "\x1b[2J";
constexpr std::string_view RED_BACKGROUND = "\x1b[48;5;01m";
constexpr std::string_view END_SCREEN_TEXT = "any key to play again.";
constexpr std::string_view WON_TEXT = "You guessed it!";
constexpr std::string_view LOST_TEXT = "Too bad! The word was ";

bool shows(const PtyProgram& p, std::string_view text) {
    return p.screen_text().find(text) != std::string::npos;
}

// A game screen is drawn completely once its keyboard is (the keyboard comes last), an
// end screen once its message is.
bool screen_complete(const PtyProgram& p) {
    static const std::array<fiveword_test::KeyPlace, 26> places = fiveword_test::key_places();
    if (shows(p, END_SCREEN_TEXT)) {
        return true;
    }
    return std::all_of(places.begin(), places.end(), [&](const fiveword_test::KeyPlace& key) {
        return p.char_at(key.row, key.col) == static_cast<char32_t>(key.letter);
    });
}

std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

std::string upper(std::string_view word) {
    std::string out(word);
    for (char& c : out) {
        c = static_cast<char>(c & ~0x20);
    }
    return out;
}

std::string board_row_text(const PtyProgram& p, int row) {
    return p.text_at(BOARD_ROW + row, BOARD_COL, 5);
}

// ---------------------------------------------------------------------------------------
// Word lists and the colours of a row

using Words = std::vector<std::string>;

Words read_words(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    Words words;
    for (std::string line; std::getline(in, line);) {
        if (line.size() == 5) {
            words.push_back(line);
        }
    }
    if (words.empty()) {
        throw std::runtime_error("no words in " + path);
    }
    return words;
}

// A row's colours as one number in base 3 (0 grey, 1 yellow, 2 green per cell): rows of
// equal colours have equal numbers.
int colour_code(const fiveword_test::RowColours& cells) {
    int code = 0;
    for (const int colour : cells) {
        code = 3 * code + (colour == GREEN ? 2 : colour == YELLOW ? 1 : 0);
    }
    return code;
}

// The colours a row earns against a word.
int colours(std::string_view row, std::string_view word) {
    return colour_code(fiveword_test::row_colours(row, word));
}

// The colours of a row as the screen shows them.
int colours_on_screen(const PtyProgram& p, int row) {
    fiveword_test::RowColours cells{};
    for (int i = 0; i < 5; ++i) {
        cells[i] = p.bg_at(BOARD_ROW + row, BOARD_COL + i);
    }
    return colour_code(cells);
}

// The guess among `pool` that splits the candidates into the most groups of equal
// colours; among equal ones, the one that earns the most colour against them (green
// counting double), then the first.
std::string best_guess(const Words& pool, const Words& candidates) {
    std::string best;
    std::pair<int, long> best_score{-1, -1};
    for (const std::string& guess : pool) {
        std::array<bool, 243> seen{};
        std::pair<int, long> score{0, 0};
        for (const std::string& word : candidates) {
            int code = colours(guess, word);
            if (!seen[code]) {
                seen[code] = true;
                ++score.first;
            }
            for (; code != 0; code /= 3) {
                score.second += code % 3;
            }
        }
        if (score > best_score) {
            best_score = score;
            best = guess;
        }
    }
    return best;
}

Words keep_fitting(const Words& words, std::string_view guess, int code) {
    Words kept;
    std::copy_if(words.begin(), words.end(), std::back_inserter(kept),
                 [&](const std::string& word) { return colours(guess, word) == code; });
    return kept;
}

// ---------------------------------------------------------------------------------------
// Playing

class Player {
  public:
    explicit Player(PtyProgram& program) : p_(program) {}

    // Types letters into the current row and waits until the screen shows them.
    void type(int row, std::string_view letters, int first_col = 0) {
        p_.send(letters);
        const std::string want = upper(letters);
        const bool ok = p_.wait_for([&](const PtyProgram& p) {
            return p.text_at(BOARD_ROW + row, BOARD_COL + first_col,
                             static_cast<int>(want.size())) == want &&
                   screen_complete(p);
        });
        if (!ok) {
            fail("the typed letters " + want + " did not show");
        }
    }

    // Deletes the five letters of a row with DEL and waits until the row is empty.
    void erase(int row) {
        p_.send("\x7f\x7f\x7f\x7f\x7f");
        const bool ok = p_.wait_for([&](const PtyProgram& p) {
            return board_row_text(p, row) == "     " && screen_complete(p);
        });
        if (!ok) {
            fail("the letters of a rejected row were not deleted");
        }
    }

    // Submits a full row and waits until the screen after it is drawn completely. Gives
    // the colours the row earned, or nothing when it flashed red (not a word), in which
    // case its letters are deleted again.
    std::optional<int> submit(int row, std::string_view word) {
        const std::size_t mark = p_.raw().size();
        p_.send("\n");
        const bool ok = p_.wait_for([&](const PtyProgram& p) {
            const std::string since = p.raw_since(mark);
            const std::size_t needed = since.find(RED_BACKGROUND) == std::string::npos ? 1 : 2;
            return count_of(since, CLEAR_SCREEN) >= needed && screen_complete(p) && !any_red(p);
        });
        if (!ok) {
            fail("the screen after a submitted row did not come");
        }
        if (p_.raw_since(mark).find(RED_BACKGROUND) != std::string::npos) {
            erase(row);
            return std::nullopt;
        }
        if (board_row_text(p_, row) != upper(word)) {
            fail("row " + std::to_string(row + 1) + " does not show " + upper(word));
        }
        return colours_on_screen(p_, row);
    }

    // Any key but ESC: leaves the first screen or an end screen for a new game.
    void new_game() {
        p_.send(" ");
        const bool ok = p_.wait_for([](const PtyProgram& p) {
            return !shows(p, END_SCREEN_TEXT) && screen_complete(p) &&
                   board_row_text(p, 0) == "     ";
        });
        if (!ok) {
            fail("no new game started");
        }
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(what + "\n" + p_.describe());
    }

  private:
    static bool any_red(const PtyProgram& p) {
        for (int row = 0; row < 6; ++row) {
            for (int i = 0; i < 5; ++i) {
                if (p.bg_at(BOARD_ROW + row, BOARD_COL + i) == RED) {
                    return true;
                }
            }
        }
        return false;
    }

    PtyProgram& p_;
};

// ---------------------------------------------------------------------------------------
// The pictures

struct Setup {
    std::string program;
    std::string words_dir;
    std::string output_dir;
};

PtyOptions options(const Setup& setup) {
    PtyOptions o;
    o.program = setup.program;
    o.rows = SCREEN_ROWS;
    o.cols = SCREEN_COLS;
    o.env = {{"LANG", "C.UTF-8"}};
    return o;
}

void write_picture(const Setup& setup, const PtyProgram& p, const std::string& name,
                   std::string_view title) {
    const std::string path = setup.output_dir + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << fiveword::pictures::screen_svg(p, title);
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
    std::cout << "wrote " << path << "\n";
}

void leave(PtyProgram& p) {
    p.send("\x1b");
    const auto status = p.wait_exit();
    if (!status || status->exit_code() != 0) {
        throw std::runtime_error("the program did not leave with status 0 at ESC\n" + p.describe());
    }
}

// Little-endian bytes of the eight counters.
std::string counter_block(const std::array<std::uint64_t, 8>& counters) {
    std::string bytes;
    for (const std::uint64_t counter : counters) {
        for (int i = 0; i < 8; ++i) {
            bytes += static_cast<char>(counter >> (8 * i) & 0xFF);
        }
    }
    return bytes;
}

void statistics_picture(const Setup& setup) {
    PtyOptions o = options(setup);
    // 42 games: won on rows 1 to 6, then lost.
    o.stats_txt = counter_block({42, 1, 5, 12, 13, 7, 2, 2});
    PtyProgram p(o);
    if (!p.wait_first_screen() ||
        !p.wait_for([](const PtyProgram& q) { return shows(q, "total:"); })) {
        throw std::runtime_error("the statistics screen did not come\n" + p.describe());
    }
    write_picture(setup, p, "statistics.svg", "fiveword: the record of past games");
    leave(p);
}

// The words the games are played with: the answers that the program accepts as rows,
// and the first row of every game (the one that splits them best).
struct WordsToPlay {
    Words answers;
    std::string opening;
};

WordsToPlay words_to_play(const Words& answers, const Words& allowed) {
    const std::set<std::string> allowed_set(allowed.begin(), allowed.end());
    WordsToPlay words;
    std::copy_if(answers.begin(), answers.end(), std::back_inserter(words.answers),
                 [&](const std::string& word) { return allowed_set.count(word) != 0; });
    if (words.answers.empty()) {
        throw std::runtime_error("no answer is an allowed word");
    }
    words.opening = best_guess(words.answers, words.answers);
    return words;
}

Words without(const Words& words, const Words& left_out) {
    Words kept;
    std::copy_if(words.begin(), words.end(), std::back_inserter(kept), [&](const std::string& w) {
        return std::find(left_out.begin(), left_out.end(), w) == left_out.end();
    });
    return kept;
}

// Plays games until one is won. Each row is the answer that splits the answers still
// possible best. The first game still open after three rows gives the picture of a game
// in progress (with two letters of the fourth row typed); the first game won after it,
// the won screen.
void won_pictures(const Setup& setup, const WordsToPlay& words) {
    PtyProgram p(options(setup));
    Player player(p);
    if (!p.wait_first_screen()) {
        throw std::runtime_error("the first screen did not come\n" + p.describe());
    }
    bool in_progress_taken = false;
    constexpr int MAX_GAMES = 20;
    for (int game = 1; game <= MAX_GAMES; ++game) {
        player.new_game();
        Words candidates = words.answers;
        Words tried;
        int row = 0;
        while (row < 6 && !shows(p, END_SCREEN_TEXT)) {
            const Words choices = without(candidates, tried);
            if (choices.empty()) {
                leave(p);
                throw std::runtime_error("no answer fits the colours: are the word lists the "
                                         "ones the program was built with?");
            }
            const std::string guess =
                row == 0 && tried.empty() ? words.opening : best_guess(choices, choices);
            tried.push_back(guess);
            if (row == 3 && !in_progress_taken) {
                player.type(row, guess.substr(0, 2));
                write_picture(setup, p, "game.svg", "fiveword: a game in progress");
                in_progress_taken = true;
                player.type(row, guess.substr(2), 2);
            } else {
                player.type(row, guess);
            }
            const std::optional<int> code = player.submit(row, guess);
            if (code) {
                candidates = keep_fitting(candidates, guess, *code);
                ++row;
            }
        }
        if (shows(p, WON_TEXT) && in_progress_taken) {
            write_picture(setup, p, "won.svg", "fiveword: a won game");
            leave(p);
            return;
        }
    }
    throw std::runtime_error("no game won in " + std::to_string(MAX_GAMES) + " games");
}

// Plays a game to its loss. After the first row, each row is an answer that the colours
// so far rule out, so it cannot be the word; among those, the one that splits the answers
// still possible best, so that the game looks like a real try. Should the first row hit
// the word, the next game is played.
void lost_picture(const Setup& setup, const WordsToPlay& words) {
    PtyProgram p(options(setup));
    Player player(p);
    if (!p.wait_first_screen()) {
        throw std::runtime_error("the first screen did not come\n" + p.describe());
    }
    constexpr int MAX_GAMES = 5;
    for (int game = 1; game <= MAX_GAMES; ++game) {
        player.new_game();
        Words candidates = words.answers;
        Words tried;
        int row = 0;
        while (row < 6 && !shows(p, END_SCREEN_TEXT)) {
            std::string guess = words.opening;
            if (row > 0 || !tried.empty()) {
                const Words ruled_out = without(without(words.answers, candidates), tried);
                if (ruled_out.empty()) {
                    player.fail("no answer is ruled out by the colours");
                }
                guess = best_guess(ruled_out, candidates);
            }
            tried.push_back(guess);
            player.type(row, guess);
            const std::optional<int> code = player.submit(row, guess);
            if (code) {
                candidates = keep_fitting(candidates, guess, *code);
                ++row;
            }
        }
        if (shows(p, LOST_TEXT)) {
            write_picture(setup, p, "lost.svg", "fiveword: a lost game, the word shown");
            leave(p);
            return;
        }
    }
    throw std::runtime_error("no game lost in " + std::to_string(MAX_GAMES) + " games");
}

[[noreturn]] void usage() {
    std::cerr << "usage: fiveword_screenshots [--program PATH] [--words DIR] OUTPUT_DIR\n";
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    Setup setup{FIVEWORD_BINARY, FIVEWORD_WORDS_DIR, ""};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--program" || arg == "--words") && i + 1 < argc) {
            (arg == "--program" ? setup.program : setup.words_dir) = argv[++i];
        } else if (!arg.starts_with("-") && setup.output_dir.empty()) {
            setup.output_dir = arg;
        } else {
            usage();
        }
    }
    if (setup.output_dir.empty()) {
        usage();
    }
    try {
        // The program runs in a directory of its own.
        setup.program = std::filesystem::absolute(setup.program).string();
        const Words answers = read_words(setup.words_dir + "/answers.txt");
        const Words allowed = read_words(setup.words_dir + "/allowed.txt");
        const WordsToPlay words = words_to_play(answers, allowed);
        statistics_picture(setup);
        won_pictures(setup, words);
        lost_picture(setup, words);
    } catch (const std::exception& e) {
        std::cerr << "fiveword_screenshots: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
