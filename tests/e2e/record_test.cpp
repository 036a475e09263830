// The record through the real program: files that a game must leave alone, a record
// emptied between two games of one run, and a lock held by another process.
#include "game_rules.hpp"
#include "pty_harness.hpp"
#include "syscall_filter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace fiveword::e2e;
using fiveword_test::TOP_KEY_ROW;

namespace {

// Users that exist only as numbers: the owner of a shared directory and someone else who
// may write in it. The player is the user running the tests.
constexpr uid_t DIR_OWNER = 61002;
constexpr uid_t STRANGER = 61003;

PtyOptions program_options(std::optional<std::string> record = std::nullopt) {
    PtyOptions options;
    options.program = FIVEWORD_BINARY;
    options.stats_txt = std::move(record);
    return options;
}

std::string read_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Whether the statistics screen shows this total, waited for to its last digit: the
// screen's bytes may reach the terminal in several pieces, and the count comes last.
bool shows_total(PtyProgram& p, std::string_view total) {
    return p.wait_for_text(17, 1, "total:") && p.wait_for_text(17, 9, total) &&
           p.row_text(17).size() == 8 + total.size();
}

// Starts a game, loses it with six allowed rows that miss, and waits for the end screen.
void lose_a_game(PtyProgram& p) {
    p.send("x");
    ASSERT_TRUE(p.wait_for_text(TOP_KEY_ROW.row, TOP_KEY_ROW.first_col, TOP_KEY_ROW.letters))
        << p.describe();
    for (int row = 0; row < 6; ++row) {
        p.send("pally\n");
    }
    ASSERT_TRUE(p.wait_for_text(10, 2, "Too bad!")) << p.describe();
}

void leave(PtyProgram& p) {
    p.send("\x1b");
    const auto status = p.wait_exit();
    ASSERT_TRUE(status) << p.describe();
    EXPECT_EQ(status->describe(), "exited with status 0")
        << "a bad system call: opened for writing";
}

// A shared directory: owned by someone else, writable by all.
void share(const std::string& work_dir, mode_t mode) {
    ASSERT_EQ(::chown(work_dir.c_str(), DIR_OWNER, DIR_OWNER), 0);
    ASSERT_EQ(::chmod(work_dir.c_str(), mode), 0);
}

// A link named stats.txt, planted by a stranger or as asked, to a file outside the working
// directory.
void plant_link(const std::string& work_dir, const std::string& victim, const std::string& bytes,
                uid_t planter = STRANGER) {
    write_bytes(work_dir + "/../" + victim, bytes);
    const std::string link = work_dir + "/stats.txt";
    ASSERT_EQ(::symlink((work_dir + "/../" + victim).c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), planter, planter), 0);
}

TEST(Record, AGameChangesNoByteOfAnyFileButARecord) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root: links of other users are made in directories of others";
    }
    const std::string profile = "# ~/.profile: executed by the command interpreter for login "
                                "shells.\nPATH=\"$HOME/bin:$PATH\"\n";
    const std::string record = counter_block({7, 1, 2, 3, 1, 0, 0, 0});
    const std::string csv = "date,visits\n2026-01-01,1021\n2026-01-02,988\n2026-01-03,1204\n"
                            "2026-01-04,877\n";
    ASSERT_GT(csv.size(), 64u);
    ASSERT_GT(profile.size(), 64u);
    const struct {
        const char* name;
        std::function<void(const std::string&)> prepare;
        const char* watched; // relative to the working directory
    } cases[] = {
        {"a stranger's link in a sticky shared directory to the player's profile",
         [&](const std::string& dir) {
             share(dir, 01777);
             plant_link(dir, "profile", profile);
         },
         "../profile"},
        {"a stranger's link in a plain shared directory to the player's own record",
         [&](const std::string& dir) {
             share(dir, 0777);
             plant_link(dir, "record", record);
         },
         "../record"},
        {"the directory owner's link in a shared directory to the player's mail forward",
         [&](const std::string& dir) {
             share(dir, 0777);
             plant_link(dir, ".forward", "player@mail.example.org\n", DIR_OWNER);
             ASSERT_EQ(::chmod((dir + "/../.forward").c_str(), 0600), 0);
         },
         "../.forward"},
        {"a text file named stats.txt",
         [&](const std::string& dir) { write_bytes(dir + "/stats.txt", csv); }, "stats.txt"},
        {"the player's link to a pseudo-terminal master",
         [](const std::string& dir) {
             ASSERT_EQ(::symlink("/dev/ptmx", (dir + "/stats.txt").c_str()), 0);
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string before;
        PtyOptions options = program_options();
        options.prepare = [&](const std::string& dir) {
            c.prepare(dir);
            before = c.watched != nullptr ? read_bytes(dir + "/" + c.watched) : "";
        };
        options.before_exec = fiveword_test::forbid_opening_for_writing;
        PtyProgram p(options);
        ASSERT_TRUE(shows_total(p, "0")) << p.describe();
        ASSERT_NO_FATAL_FAILURE(lose_a_game(p));
        ASSERT_NO_FATAL_FAILURE(leave(p));
        if (c.watched != nullptr) {
            EXPECT_EQ(read_bytes(p.work_dir() + "/" + c.watched), before);
        }
    }
}

TEST(Record, ARecordEmptiedBetweenTwoGamesOfOneRunHoldsExactlyTheNextGame) {
    PtyProgram p(program_options(counter_block({10, 2, 2, 2, 2, 1, 0, 1})));
    ASSERT_TRUE(shows_total(p, "10")) << p.describe();
    ASSERT_NO_FATAL_FAILURE(lose_a_game(p));
    EXPECT_EQ(p.read_file("stats.txt"), counter_block({11, 2, 2, 2, 2, 1, 0, 2}));
    ASSERT_EQ(::truncate((p.work_dir() + "/stats.txt").c_str(), 0), 0);
    ASSERT_NO_FATAL_FAILURE(lose_a_game(p));
    EXPECT_EQ(p.read_file("stats.txt"), counter_block({1, 0, 0, 0, 0, 0, 0, 1}));
    ASSERT_NO_FATAL_FAILURE(leave(p));
}

TEST(Record, CountersAtTheLargestCountStayThereAfterAGame) {
    const std::uint64_t max = UINT64_MAX;
    const std::string full = counter_block({max, max, max, max, max, max, max, max});
    PtyOptions options = program_options(full);
    options.cols = 120; // twenty-digit counts and full bars
    PtyProgram p(options);
    ASSERT_TRUE(shows_total(p, "18446744073709551615")) << p.describe();
    ASSERT_NO_FATAL_FAILURE(lose_a_game(p));
    EXPECT_EQ(p.read_file("stats.txt"), full) << "a counter wrapped round";
    ASSERT_NO_FATAL_FAILURE(leave(p));
}

// The player's own link to a kernel setting that passes for an empty regular file: the
// game's own name in /proc. The game is played as without a record, and its name is
// still its own afterwards.
TEST(Record, ALinkToAKernelSettingChangesNothing) {
    PtyOptions options = program_options();
    options.prepare = [](const std::string& dir) {
        ASSERT_EQ(::symlink("/proc/self/comm", (dir + "/stats.txt").c_str()), 0);
    };
    PtyProgram p(options);
    ASSERT_TRUE(shows_total(p, "0")) << p.describe();
    const std::string comm = "/proc/" + std::to_string(p.pid()) + "/comm";
    const std::string name = read_bytes(comm);
    ASSERT_EQ(name, "fiveword\n");
    ASSERT_NO_FATAL_FAILURE(lose_a_game(p));
    EXPECT_EQ(read_bytes(comm), name);
    const std::size_t mark = p.raw().size();
    ASSERT_NO_FATAL_FAILURE(leave(p));
    EXPECT_EQ(p.raw_since(mark).find("finished game"), std::string::npos);
}

// A neighbour who may only read the shared record holds its lock (flock -x) from before
// the start, past every bound of the game built with a short wait: the game is played as
// usual, nothing is written while the lock is held, and the games pending are added once
// it is let go, at the next game's end or at exit; a game never recorded is told of on the
// normal screen after ESC, the exit status unchanged.
TEST(Record, ALockHeldPastTheBoundLosesNoGameUntold) {
    const std::string before = counter_block({3, 0, 1, 1, 0, 0, 0, 1});
    enum class LetGo { Never, BeforeTheSecondGame, BeforeTheExit };
    const struct {
        const char* name;
        LetGo let_go;
        int games;
        std::string after;
        const char* line;
    } cases[] = {
        {"never let go, one game", LetGo::Never, 1, before,
         "1 finished game could not be recorded: stats.txt stayed locked.\r\n"},
        {"never let go, two games", LetGo::Never, 2, before,
         "2 finished games could not be recorded: stats.txt stayed locked.\r\n"},
        {"let go before the second game's end", LetGo::BeforeTheSecondGame, 2,
         counter_block({5, 0, 1, 1, 0, 0, 0, 3}), nullptr},
        {"let go before the exit", LetGo::BeforeTheExit, 2, counter_block({5, 0, 1, 1, 0, 0, 0, 3}),
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int neighbour = -1;
        PtyOptions options = program_options(before);
        options.program = FIVEWORD_SHORT_WAIT_BINARY;
        options.prepare = [&](const std::string& dir) {
            ASSERT_EQ(::chmod((dir + "/stats.txt").c_str(), 0644), 0);
            neighbour = ::open((dir + "/stats.txt").c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(neighbour, LOCK_EX), 0);
        };
        PtyProgram p(options);
        ASSERT_TRUE(shows_total(p, "3")) << p.describe();
        for (int game = 1; game <= c.games; ++game) {
            if (game == 2 && c.let_go == LetGo::BeforeTheSecondGame) {
                ::close(neighbour);
                neighbour = -1;
            }
            ASSERT_NO_FATAL_FAILURE(lose_a_game(p));
            if (neighbour >= 0) {
                EXPECT_EQ(p.read_file("stats.txt"), before) << "written without the lock";
            }
        }
        if (c.let_go == LetGo::BeforeTheExit) {
            ::close(neighbour);
            neighbour = -1;
        }
        const std::size_t mark = p.raw().size();
        ASSERT_NO_FATAL_FAILURE(leave(p));
        const std::string since = p.raw_since(mark);
        const std::size_t told = since.find("finished game");
        if (c.line == nullptr) {
            EXPECT_EQ(told, std::string::npos) << PtyProgram::escape(since);
        } else {
            EXPECT_TRUE(since.ends_with(c.line)) << PtyProgram::escape(since);
            EXPECT_LT(since.find("\x1b[?1049l"), told) << "told before the terminal was back";
        }
        EXPECT_EQ(p.read_file("stats.txt"), c.after);
        if (neighbour >= 0) {
            ::close(neighbour);
        }
    }
}

// The game as released waits seconds for the record's lock: a neighbour who holds it for
// a second when a game ends delays the end screen until it lets go, and the game is added
// to what the record holds.
TEST(Record, TheReleasedGameWaitsOutALockHeldForASecond) {
    PtyProgram p(program_options(counter_block({2, 0, 1, 0, 0, 0, 0, 1})));
    ASSERT_TRUE(shows_total(p, "2")) << p.describe();
    p.send("x");
    ASSERT_TRUE(p.wait_for_text(TOP_KEY_ROW.row, TOP_KEY_ROW.first_col, TOP_KEY_ROW.letters))
        << p.describe();
    for (int row = 0; row < 5; ++row) {
        p.send("pally\n");
    }
    ASSERT_TRUE(p.wait_for_text(6, 5, "PALLY")) << p.describe();
    const int neighbour = ::open((p.work_dir() + "/stats.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(neighbour, LOCK_EX), 0);
    p.send("pally\n");
    EXPECT_FALSE(p.wait_for_text(10, 2, "Too bad!", std::chrono::milliseconds(1000)))
        << "the game gave up the lock within a second";
    ::close(neighbour);
    ASSERT_TRUE(p.wait_for_text(10, 2, "Too bad!")) << p.describe();
    EXPECT_EQ(p.read_file("stats.txt"), counter_block({3, 0, 1, 0, 0, 0, 0, 2}));
    ASSERT_NO_FATAL_FAILURE(leave(p));
}

// A game left pending by a lock held past the bound, then the record moved away before the
// next game: the games owed stay owed, told of at the exit or added once the record is
// back, never counted in memory only.
TEST(Record, GamesOwedStayOwedWhileTheRecordIsAway) {
    const std::string before = counter_block({3, 0, 1, 1, 0, 0, 0, 1});
    const std::string moved = "../stats.moved";
    const struct {
        const char* name;
        std::function<void(const std::string&)> away;
        std::function<void(const std::string&)> back;
        std::string after;
        const char* line;
    } cases[] = {
        {"removed",
         [&](const std::string& dir) { ASSERT_EQ(::unlink((dir + "/stats.txt").c_str()), 0); },
         nullptr, "", "2 finished games could not be recorded: stats.txt stayed locked.\r\n"},
        {"replaced by the player's link to the game's own name in /proc",
         [&](const std::string& dir) {
             const std::string name = dir + "/stats.txt";
             ASSERT_EQ(::rename(name.c_str(), (dir + "/" + moved).c_str()), 0);
             ASSERT_EQ(::symlink("/proc/self/comm", name.c_str()), 0);
         },
         nullptr, "", "2 finished games could not be recorded: stats.txt stayed locked.\r\n"},
        {"moved away and back before the exit",
         [&](const std::string& dir) {
             ASSERT_EQ(::rename((dir + "/stats.txt").c_str(), (dir + "/" + moved).c_str()), 0);
         },
         [&](const std::string& dir) {
             ASSERT_EQ(::rename((dir + "/" + moved).c_str(), (dir + "/stats.txt").c_str()), 0);
         },
         counter_block({5, 0, 1, 1, 0, 0, 0, 3}), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyOptions options = program_options(before);
        options.program = FIVEWORD_SHORT_WAIT_BINARY;
        PtyProgram p(options);
        ASSERT_TRUE(shows_total(p, "3")) << p.describe();
        const int neighbour = ::open((p.work_dir() + "/stats.txt").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(neighbour, LOCK_EX), 0);
        ASSERT_NO_FATAL_FAILURE(lose_a_game(p));
        ::close(neighbour);
        ASSERT_NO_FATAL_FAILURE(c.away(p.work_dir()));
        ASSERT_NO_FATAL_FAILURE(lose_a_game(p));
        if (c.back) {
            ASSERT_NO_FATAL_FAILURE(c.back(p.work_dir()));
        }
        const std::size_t mark = p.raw().size();
        ASSERT_NO_FATAL_FAILURE(leave(p));
        const std::string since = p.raw_since(mark);
        if (c.line == nullptr) {
            EXPECT_EQ(since.find("finished game"), std::string::npos) << PtyProgram::escape(since);
            EXPECT_EQ(p.read_file("stats.txt"), c.after);
        } else {
            EXPECT_TRUE(since.ends_with(c.line)) << PtyProgram::escape(since);
        }
    }
}

// A game left pending (the file-size limit lets no block through), then a neighbour takes
// the lock and ESC is pressed: the game's patient last try waits at the exit, and the
// shell's screen is back meanwhile, not the game's screen frozen until the try ends. A
// Ctrl-C typed while the try waits loses no game untold.
TEST(Record, WhileTheExitWaitsForTheLockTheShellsScreenIsBack) {
    const std::string before = counter_block({3, 0, 1, 1, 0, 0, 0, 1});
    int neighbour = -1;
    PtyOptions options = program_options(before);
    options.program = "/bin/sh";
    options.args = {"-c", std::string("exec prlimit --fsize=40 ") + FIVEWORD_PATIENT_BINARY};
    PtyProgram p(options);
    ASSERT_TRUE(shows_total(p, "3")) << p.describe();
    ASSERT_NO_FATAL_FAILURE(lose_a_game(p));
    neighbour = ::open((p.work_dir() + "/stats.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(neighbour, LOCK_EX), 0);
    const std::size_t mark = p.raw().size();
    p.send("\x1b");
    EXPECT_TRUE(p.wait_for([](const PtyProgram& q) { return !q.alt_screen(); }))
        << "the game's screen stays while the exit waits for the lock\n"
        << p.describe();
    p.send("\x03");
    EXPECT_TRUE(p.wait_quiet(std::chrono::milliseconds(300)));
    ::close(neighbour);
    const auto status = p.wait_exit();
    ASSERT_TRUE(status) << p.describe();
    EXPECT_EQ(status->describe(), "exited with status 0");
    EXPECT_TRUE(p.raw_since(mark).ends_with(
        "1 finished game could not be recorded: stats.txt could not be written.\r\n"))
        << PtyProgram::escape(p.raw_since(mark));
    EXPECT_EQ(p.read_file("stats.txt"), before);
}

// Keys from a file, with the lock held throughout: a lost game, then the end of the input.
// The exit takes its last try and, after the end-of-input message, tells of the game.
TEST(Record, AtTheEndOfTheInputTheExitLineFollowsTheMessage) {
    int neighbour = -1;
    PtyOptions options = program_options(counter_block({3, 0, 1, 1, 0, 0, 0, 1}));
    options.program = FIVEWORD_SHORT_WAIT_BINARY;
    std::string keys = "x";
    for (int row = 0; row < 6; ++row) {
        keys += "pally\n";
    }
    options.stdin_content = keys;
    options.prepare = [&](const std::string& dir) {
        neighbour = ::open((dir + "/stats.txt").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(neighbour, LOCK_EX), 0);
    };
    PtyProgram p(options);
    const auto status = p.wait_exit();
    ASSERT_TRUE(status) << p.describe();
    EXPECT_EQ(status->describe(), "exited with status 1");
    EXPECT_TRUE(p.raw().ends_with("ERROR: SYS_READ_STDIN received 0 bytes, exiting.\r\n"
                                  "1 finished game could not be recorded: stats.txt stayed "
                                  "locked.\r\n"))
        << PtyProgram::escape(p.raw());
    EXPECT_EQ(p.read_file("stats.txt"), counter_block({3, 0, 1, 1, 0, 0, 0, 1}));
    ::close(neighbour);
}

} // namespace
