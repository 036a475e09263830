// The statistics file and the statistics screen.
#include "support.hpp"

#include "lock.hpp"
#include "stats_manager.hpp"
#include "syscalls.hpp"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fiveword;
using fiveword_test::counter_block;
using fiveword_test::OutputCapture;

namespace {

constexpr std::uint64_t MAX = UINT64_MAX;

class Stats : public fiveword_test::GameTest {
  protected:
    std::string file() const {
        return dir_.read_file("stats.txt");
    }
};

// ---------------------------------------------------------------------------------------
// The file

TEST_F(Stats, RecordingAddsToWhatTheFileHoldsNow) {
    // Outcomes 1 to 6 are wins by row and 7 is a loss; counter 0, the total, rises with either.
    // The short file's 20 bytes hold counters 0 and 1 and the low four bytes of counter 2, enough
    // for its value 2, so a win on row 2 makes it 3. A counter at the maximum stays there instead
    // of wrapping to 0, while the other one still moves.
    const struct {
        const char* name;
        std::string before;
        std::uint64_t outcome;
        std::string after;
    } cases[] = {
        {"empty file, won on row 1", "", 1, counter_block({1, 1, 0, 0, 0, 0, 0, 0})},
        {"ten games, two on row 3", counter_block({10, 1, 2, 2, 3, 1, 0, 1}), 3,
         counter_block({11, 1, 2, 3, 3, 1, 0, 1})},
        {"a loss", counter_block({4, 1, 1, 1, 1, 0, 0, 0}), 7,
         counter_block({5, 1, 1, 1, 1, 0, 0, 1})},
        {"a short file grows to 64 bytes", counter_block({2, 0, 2, 0, 0, 0, 0, 0}).substr(0, 20), 2,
         counter_block({3, 0, 3, 0, 0, 0, 0, 0})},
        {"counters stop at the largest count",
         counter_block({MAX, MAX, MAX, MAX, MAX, MAX, MAX, MAX}), 3,
         counter_block({MAX, MAX, MAX, MAX, MAX, MAX, MAX, MAX})},
        {"a total at the largest count, the outcome one below",
         counter_block({MAX, 0, 0, 0, 0, 0, 0, MAX - 1}), 7,
         counter_block({MAX, 0, 0, 0, 0, 0, 0, MAX})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir_.write_file("stats.txt", c.before);
        std::ranges::fill(STATS_BUFFER, 0);
        update_stats(c.outcome);
        EXPECT_EQ(file(), c.after);
    }
}

// Every read (the statistics screen's, at each drawing) shows what the file holds at that
// moment, whatever the block held before: missing bytes count as zero, and a record gone
// or unusable shows zeros.
TEST_F(Stats, EveryReadShowsWhatTheFileHoldsNowAndMissingBytesCountAsZero) {
    using Block = std::array<std::uint64_t, 8>;
    // spoil changes the file between two reads, by a relative name that works because the
    // fixture's directory is the working directory. A file shorter than 64 bytes is read as far as
    // it goes; at 65 the whole record is refused, though its first 64 bytes are intact.
    const struct {
        const char* name;
        std::function<void()> spoil;
        Block shown;
    } cases[] = {
        {"cut to twelve bytes: counter 0 whole, the four low-order bytes of counter 1",
         [] { ASSERT_EQ(::truncate("stats.txt", 12), 0); }, Block{7, 0x0102, 0, 0, 0, 0, 0, 0}},
        {"cut to 8 bytes", [] { ASSERT_EQ(::truncate("stats.txt", 8), 0); },
         Block{7, 0, 0, 0, 0, 0, 0, 0}},
        {"emptied", [] { ASSERT_EQ(::truncate("stats.txt", 0), 0); }, Block{}},
        {"removed", [] { ASSERT_EQ(::unlink("stats.txt"), 0); }, Block{}},
        {"grown to 65 bytes", [] { ASSERT_EQ(::truncate("stats.txt", 65), 0); }, Block{}},
        {"replaced by a directory",
         [] {
             ASSERT_EQ(::unlink("stats.txt"), 0);
             ASSERT_EQ(::mkdir("stats.txt", 0755), 0);
         },
         Block{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::rmdir("stats.txt");
        dir_.write_file("stats.txt", counter_block({7, 0x0102, 2, 3, 1, 0, 0, 1}));
        stats_fill_buffer();
        ASSERT_EQ(STATS_BUFFER[2], 2u);
        // If the read left missing bytes alone, the twelve-byte case would keep the high half of
        // this value and give 0xAABBCCDD00000102 instead of 0x0102.
        std::ranges::copy(Block{42, 0xAABBCCDD11111111, 5, 6, 7, 8, 9, 10}, STATS_BUFFER);
        // A failed ASSERT inside the lambda leaves just the lambda, so the wrapper is needed to
        // stop the test.
        ASSERT_NO_FATAL_FAILURE(c.spoil());
        stats_fill_buffer();
        EXPECT_EQ(std::to_array(STATS_BUFFER), c.shown);
    }
}

TEST_F(Stats, TheReReadOfAShortFileStartsFromZero) {
    dir_.write_file("stats.txt", counter_block({7, 0x0102, 0, 0, 0, 0, 0, 0}).substr(0, 12));
    // Stale values that would show: counter 2 would become 6 rather than 1, and counter 7 would
    // keep its 9.
    std::ranges::copy(std::array<std::uint64_t, 8>{99, 0xAABBCCDD11111111, 5, 0, 0, 0, 0, 9},
                      STATS_BUFFER);
    update_stats(2);
    EXPECT_EQ(file(), counter_block({8, 0x0102, 1, 0, 0, 0, 0, 0}))
        << "nothing of the block in memory comes back";
}

TEST_F(Stats, AnAbsentFileIsNeverCreatedAndTheRecordStaysInMemory) {
    // The second update adds to the first although there is no file to read back: a total of 2,
    // one win on row 4 and one loss.
    update_stats(4);
    update_stats(7);
    EXPECT_FALSE(dir_.exists("stats.txt"));
    EXPECT_EQ(std::to_array(STATS_BUFFER), (std::array<std::uint64_t, 8>{2, 0, 0, 0, 1, 0, 0, 1}));
}

TEST_F(Stats, ASymlinkToARegularFileIsFollowed) {
    dir_.write_file("real", counter_block({1, 1, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(::symlink("real", "stats.txt"), 0);
    update_stats(1);
    EXPECT_EQ(dir_.read_file("real"), counter_block({2, 2, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Stats, AReadOnlyFileIsLeftUntouched) {
    const std::string before = counter_block({3, 1, 1, 1, 0, 0, 0, 0});
    dir_.write_file("stats.txt", before);
    ASSERT_EQ(::chmod("stats.txt", 0444), 0);
    // mkdtemp() makes the directory with mode 0700, so the child could not even reach the file
    // after changing its user. Mode 0755 lets it in without letting it create files there.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    // The user change happens in a child because it cannot be undone, and the parent needs its own
    // rights to remove the directory afterwards.
    const pid_t child = ::fork();
    if (child == 0) {
        // Root may write any file: play as an ordinary user.
        if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) {
            std::_Exit(3);
        }
        update_stats(1);
        // _Exit() skips destructors and the rest of the test run; a plain return would let the
        // child delete the directory that the parent still reads.
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(file(), before);
}

TEST_F(Stats, WithTheStandardOutputClosedTheFileIsNotOpenedInItsPlace) {
    dir_.write_file("stats.txt", counter_block({1, 1, 0, 0, 0, 0, 0, 0}));
    // open() gives the lowest free descriptor, so with 1 closed the file could land there and
    // receive what the game prints. The death test runs this in a child, so the parent's own
    // output stays open. Status 0 requires both that STATS_FD is above 2 and that 1 is still
    // closed.
    EXPECT_EXIT(
        {
            ::close(1);
            update_stats(2);
            const bool output_still_closed = ::fcntl(1, F_GETFD) < 0;
            std::_Exit(STATS_FD > 2 && output_still_closed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(file(), counter_block({2, 1, 1, 0, 0, 0, 0, 0}));
}

// With a bound of the lock wait that is never reached, as the game's 2 s is not here.
TEST_F(Stats, PlayersFinishingAtTheSameMomentLoseNoIncrement) {
    LOCK_WAIT_LIMIT_NS = fiveword_test::PATIENT_LOCK_WAIT_NS;
    dir_.write_file("stats.txt", "");
    constexpr int games = 400;
    pid_t players[2];
    for (int p = 0; p < 2; ++p) {
        // Each child has its own copy of the game's globals, so the players meet in the file.
        // Without a lock around the read and the write, both could read a total of 10 and both
        // write 11, losing one game.
        players[p] = ::fork();
        if (players[p] == 0) {
            for (int g = 0; g < games; ++g) {
                update_stats(p == 0 ? 1 : 7);
            }
            std::_Exit(STATS_PENDING[0] == 0 ? 0 : 1);
        }
    }
    for (const pid_t player : players) {
        int status = 0;
        ::waitpid(player, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(file(), counter_block({2 * games, games, 0, 0, 0, 0, 0, games}));
}

// ---------------------------------------------------------------------------------------
// The screen

std::string bar(int blocks) {
    std::string text;
    for (int i = 0; i < blocks; ++i) {
        text += "█";
    }
    return text;
}

// The screen after the clear: counts as shown and bar lengths, 1 to 7, then the total.
std::string expected_screen(const std::string (&counts)[8], const int (&bars)[8]) {
    std::string text = "\x1b[00;00HPress ESC to leave, or any key to play\n\n";
    for (int i = 1; i <= 6; ++i) {
        text += std::to_string(i) + ":\t" + counts[i] + "\t" + bar(bars[i]) + "\n\n";
    }
    text += "failed:\t" + counts[7] + "\t" + bar(bars[7]);
    return text + "\n══════════════\ntotal:\t" + counts[0];
}

TEST_F(Stats, ScreenShowsCountsAndBarsScaledToFifty) {
    // A bar is count * 50 / total, rounded down and capped at 50: 1 of 3 gives 16, 1 of 51 gives
    // 0, 50 of 51 gives 49. In the last case 2^63 * 50 does not fit in 64 bits, yet against a
    // total of 2^64 - 1 the bar must be 25. A total of 0 cannot be divided by, and there the
    // counts are expected as 0 with empty bars.
    const struct {
        const char* name;
        std::string file;
        std::string counts[8];
        int bars[8];
    } cases[] = {
        {"one game, won on row 4",
         counter_block({1, 0, 0, 0, 1, 0, 0, 0}),
         {"1", "0", "0", "0", "1", "0", "0", "0"},
         {0, 0, 0, 0, 50, 0, 0, 0}},
        {"thirds round down",
         counter_block({3, 0, 1, 1, 0, 0, 0, 1}),
         {"3", "0", "1", "1", "0", "0", "0", "1"},
         {0, 0, 16, 16, 0, 0, 0, 16}},
        {"one in fifty-one is an empty bar",
         counter_block({51, 1, 50, 0, 0, 0, 0, 0}),
         {"51", "1", "50", "0", "0", "0", "0", "0"},
         {0, 0, 49, 0, 0, 0, 0, 0}},
        {"no file: everything 0", "", {"0", "0", "0", "0", "0", "0", "0", "0"}, {}},
        {"a zero total shows every count as 0",
         counter_block({0, 4, 0, 0, 0, 0, 0, 2}),
         {"0", "0", "0", "0", "0", "0", "0", "0"},
         {}},
        {"counters above the total get the full bar only",
         counter_block({2, 9, 2, 0, 0, 0, 0, 1000}),
         {"2", "9", "2", "0", "0", "0", "0", "1000"},
         {0, 50, 50, 0, 0, 0, 0, 50}},
        {"huge counters: no overflow, shown in full",
         counter_block({18446744073709551615u, 9223372036854775808u, 10000000, 99999999,
                        123456789012, 0, 0, 9999999}),
         {"18446744073709551615", "9223372036854775808", "10000000", "99999999", "123456789012",
          "0", "0", "9999999"},
         {0, 25, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ranges::fill(STATS_BUFFER, 0);
        ::unlink("stats.txt");
        // An empty string here means no file at all, not an empty one.
        if (!c.file.empty()) {
            dir_.write_file("stats.txt", c.file);
        }
        OutputCapture capture;
        show_stats_screen();
        const auto& writes = capture.stop();
        ASSERT_EQ(writes.size(), 2u) << "the clear, then everything else in one write";
        EXPECT_EQ(writes[0], "\x1b[2J");
        EXPECT_EQ(writes[1], expected_screen(c.counts, c.bars));
    }
}

TEST_F(Stats, TheScreenReReadsTheFileEachTime) {
    dir_.write_file("stats.txt", counter_block({1, 1, 0, 0, 0, 0, 0, 0}));
    {
        OutputCapture quiet;
        show_stats_screen();
    }
    dir_.write_file("stats.txt", counter_block({2, 1, 0, 0, 0, 0, 0, 1}));
    OutputCapture capture;
    show_stats_screen();
    // text() ends the capture itself. One loss in two games gives half of 50, so a bar of 25 shows
    // that the second file was read.
    EXPECT_NE(capture.text().find("failed:\t1\t" + bar(25)), std::string::npos);
}

TEST_F(Stats, BlockBarsAreZeroTerminatedUtf8) {
    // A block is three bytes in UTF-8, so the longest bar here takes 255 bytes, or 256 with its
    // closing zero.
    for (const std::uint64_t length : {0u, 1u, 16u, 50u, 85u}) {
        EXPECT_EQ(std::string(stats_get_block_bar(length)), bar(static_cast<int>(length)));
    }
}

} // namespace
