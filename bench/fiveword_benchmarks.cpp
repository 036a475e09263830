// Micro-benchmarks of the two costs that every key or row pays: looking a row up in the
// allowed list, and drawing the whole game screen through the output buffer.

#include <benchmark/benchmark.h>

#include "fiveword.hpp"
#include "print_buff.hpp"
#include "screen_manager.hpp"
#include "state_manager.hpp"
#include "syscalls.hpp"
#include "word_manager.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace {

using fiveword::ALLOWED_WORD_COUNT;
using fiveword::CASE_OFFSET;
using fiveword::WORD5BYTEMASK;
using fiveword::WORDLIST;

// Bytes 5 to 7 of a board row: the three blanks after the five cells.
constexpr std::uint64_t ROW_TAIL = 0x202020ULL << 40;

// A list slot (lower case, bytes 5 to 7 zero) as the board holds the typed row: upper case,
// followed by three blanks.
std::uint64_t board_form(std::uint64_t slot) {
    return (slot - CASE_OFFSET) | ROW_TAIL;
}

std::vector<std::uint64_t> allowed_rows() {
    std::vector<std::uint64_t> rows;
    rows.reserve(ALLOWED_WORD_COUNT);
    for (const std::uint64_t slot : WORDLIST) {
        rows.push_back(board_form(slot));
    }
    return rows;
}

// The letter at a position (0 to 4) of a packed word.
std::uint64_t letter(std::uint64_t slot, int position) {
    return slot >> (8 * position) & 0xFF;
}

// One non-word for every allowed word: its letters rotated by one place, kept only when
// the rotation is not itself allowed. A non-word scans the whole bucket of its first
// letter, so this set weighs the buckets as the allowed list does.
std::vector<std::uint64_t> non_word_rows() {
    std::vector<std::uint64_t> sorted(std::begin(WORDLIST), std::end(WORDLIST));
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::uint64_t> rows;
    for (const std::uint64_t slot : WORDLIST) {
        std::uint64_t rotated = 0;
        for (int i = 4; i >= 0; --i) {
            rotated = rotated << 8 | letter(slot, (i + 1) % 5);
        }
        if (!std::binary_search(sorted.begin(), sorted.end(), rotated)) {
            rows.push_back(board_form(rotated));
        }
    }
    return rows;
}

void set_per_word_counters(benchmark::State& state, std::size_t words) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words));
    state.counters["words"] = static_cast<double>(words);
    state.counters["per_word"] = benchmark::Counter(static_cast<double>(words),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// Looks every row up once an iteration; stops with the error when the number found is
// not the one expected.
void look_up_all(benchmark::State& state, const std::vector<std::uint64_t>& rows,
                 std::uint64_t expected, const char* error) {
    for (auto _ : state) {
        std::uint64_t found = 0;
        for (const std::uint64_t row : rows) {
            found += fiveword::word_exists(row);
        }
        benchmark::DoNotOptimize(found);
        if (found != expected) {
            state.SkipWithError(error);
            break;
        }
    }
    set_per_word_counters(state, rows.size());
}

// Every allowed word, each typed as a row: one iteration looks up the whole list, so the
// time shown is the total and per_word the mean time of one lookup.
void BM_WordExistsAllowedWords(benchmark::State& state) {
    const std::vector<std::uint64_t> rows = allowed_rows();
    look_up_all(state, rows, rows.size(), "an allowed word was not found");
}
BENCHMARK(BM_WordExistsAllowedWords);

// Rows that are not words: each scans its bucket to the end.
void BM_WordExistsNonWords(benchmark::State& state) {
    look_up_all(state, non_word_rows(), 0, "a non-word was found");
}
BENCHMARK(BM_WordExistsNonWords);

// The dearest lookup: the last word of the largest bucket.
void BM_WordExistsLastOfLargestBucket(benchmark::State& state) {
    std::uint32_t largest = 0;
    for (std::uint32_t bucket = 1; bucket < 26; ++bucket) {
        if (fiveword::WORD_JUMPTABLE[bucket + 1] - fiveword::WORD_JUMPTABLE[bucket] >
            fiveword::WORD_JUMPTABLE[largest + 1] - fiveword::WORD_JUMPTABLE[largest]) {
            largest = bucket;
        }
    }
    std::uint64_t row = board_form(WORDLIST[fiveword::WORD_JUMPTABLE[largest + 1] - 1]);
    for (auto _ : state) {
        benchmark::DoNotOptimize(row);
        benchmark::DoNotOptimize(fiveword::word_exists(row));
    }
    state.counters["bucket_size"] = static_cast<double>(fiveword::WORD_JUMPTABLE[largest + 1] -
                                                        fiveword::WORD_JUMPTABLE[largest]);
}
BENCHMARK(BM_WordExistsLastOfLargestBucket);

// File descriptor 1 sent elsewhere for the lifetime of the object, then restored.
class StdoutTo {
  public:
    explicit StdoutTo(int fd) : saved_(::dup(1)) {
        std::fflush(stdout);
        ::dup2(fd, 1);
    }
    ~StdoutTo() {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }
    StdoutTo(const StdoutTo&) = delete;
    StdoutTo& operator=(const StdoutTo&) = delete;

  private:
    int saved_;
};

// The bytes that one game screen writes, counted in a temporary file.
std::int64_t game_screen_bytes() {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        return -1;
    }
    {
        const StdoutTo redirect(::fileno(file));
        fiveword::show_game_screen();
    }
    const off_t size = ::lseek(::fileno(file), 0, SEEK_END);
    std::fclose(file);
    return size;
}

// A game in its third row: two accepted rows coloured, three letters typed.
void set_up_board() {
    fiveword::reset_gamestate();
    fiveword::GAMESTATE = 1;
    fiveword::TARGET_WORD = fiveword::answer_word(0);
    const char* const rows[] = {"CRANE", "SLOTH"};
    for (const char* row : rows) {
        for (int i = 0; i < 5; ++i) {
            fiveword::TABLE_CHARACTERS[8 * fiveword::CURRENT_WORD_INDEX + i] =
                static_cast<unsigned char>(row[i]);
        }
        fiveword::update_colors();
        ++fiveword::CURRENT_WORD_INDEX;
    }
    for (int i = 0; i < 3; ++i) {
        fiveword::TABLE_CHARACTERS[8 * fiveword::CURRENT_WORD_INDEX + i] =
            static_cast<unsigned char>('P' + i);
    }
    fiveword::CURRENT_WORD_CHARACTER_INDEX = 3;
}

// One whole game screen: the clear, the board, the frame and the keyboard, built in the
// output buffer and written (four writes) to /dev/null.
void BM_ShowGameScreen(benchmark::State& state) {
    set_up_board();
    const std::int64_t bytes = game_screen_bytes();
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (bytes <= 0 || null_fd < 0) {
        state.SkipWithError("cannot count the screen's bytes or open /dev/null");
        return;
    }
    {
        const StdoutTo redirect(null_fd);
        for (auto _ : state) {
            fiveword::show_game_screen();
            benchmark::ClobberMemory();
        }
    }
    ::close(null_fd);
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["screen_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ShowGameScreen);

} // namespace
