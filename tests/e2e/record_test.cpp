// The record through the real program: files that a game must leave alone, a record
// emptied between two games of one run, and a lock held by another process.
#include "game_rules.hpp"
#include "pty_harness.hpp"
#include "syscall_filter.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace fiveword::e2e;
using fiveword_test::TOP_KEY_ROW;

namespace {

// Users that exist only as numbers: the owner of a shared directory and someone else who
// may write in it. The player is the user running the tests.
constexpr uid_t DIR_OWNER = 61002;
constexpr uid_t STRANGER = 61003;

// The exit line of one game kept pending by a lock held past the bound.
constexpr char STAYED_LOCKED_LINE[] =
    "1 finished game could not be recorded: stats.txt stayed locked.\r\n";

PtyOptions program_options(std::optional<std::string> record = std::nullopt,
                           const char* program = FIVEWORD_BINARY) {
    PtyOptions options;
    options.program = program;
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

// ESC, and the program gone with status 0; what it wrote from then on in written.
void leave(PtyProgram& p, std::string* written = nullptr) {
    const std::size_t mark = p.raw().size();
    p.send("\x1b");
    const auto status = p.wait_exit();
    ASSERT_TRUE(status) << p.describe();
    EXPECT_EQ(status->describe(), "exited with status 0")
        << "a bad system call: opened for writing";
    if (written != nullptr) {
        *written = p.raw_since(mark);
    }
}

// What a program wrote as it ended: no word of unrecorded games when line is null, else
// that line last, after the terminal was handed back.
void expect_exit_line(const std::string& written, const char* line) {
    const std::size_t told = written.find("finished game");
    if (line == nullptr) {
        EXPECT_EQ(told, std::string::npos) << PtyProgram::escape(written);
        return;
    }
    EXPECT_TRUE(written.ends_with(line)) << PtyProgram::escape(written);
    EXPECT_LT(written.find("\x1b[?1049l"), told) << "told before the terminal was back";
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

// The player is a user other than root, as players are: only the player's own link to
// the record is followed, never root's nor a stranger's, whatever a root player may do.
TEST(Record, PlayedByAnOrdinaryUserOnlyThePlayersOwnLinkIsFollowed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root: links of other users are made, and the game is played as "
                        "another user";
    }
    constexpr uid_t PLAYER = 61001;
    const std::string record = counter_block({5, 1, 1, 1, 1, 1, 0, 0});
    const struct {
        const char* name;
        uid_t link_owner;
        bool followed;
    } cases[] = {
        {"the player's link", PLAYER, true},
        {"root's link", 0, false},
        {"a stranger's link", STRANGER, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyOptions options = program_options();
        options.prepare = [&](const std::string& dir) {
            ASSERT_EQ(::chmod((dir + "/..").c_str(), 0755), 0);
            ASSERT_EQ(::chown(dir.c_str(), PLAYER, PLAYER), 0);
            ASSERT_EQ(::mkdir((dir + "/home").c_str(), 0755), 0);
            ASSERT_EQ(::chown((dir + "/home").c_str(), PLAYER, PLAYER), 0);
            write_bytes(dir + "/home/record", record);
            ASSERT_EQ(::chown((dir + "/home/record").c_str(), PLAYER, PLAYER), 0);
            const std::string link = dir + "/stats.txt";
            ASSERT_EQ(::symlink((dir + "/home/record").c_str(), link.c_str()), 0);
            ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);
        };
        options.before_exec = [] {
            return ::setgroups(0, nullptr) == 0 && ::setresgid(PLAYER, PLAYER, PLAYER) == 0 &&
                   ::setresuid(PLAYER, PLAYER, PLAYER) == 0;
        };
        PtyProgram p(options);
        ASSERT_TRUE(shows_total(p, c.followed ? "5" : "0")) << p.describe();
        ASSERT_NO_FATAL_FAILURE(lose_a_game(p));
        std::string since;
        ASSERT_NO_FATAL_FAILURE(leave(p, &since));
        EXPECT_EQ(p.read_file("home/record"),
                  c.followed ? counter_block({6, 1, 1, 1, 1, 1, 0, 1}) : record);
        EXPECT_EQ(since.find("finished game") == std::string::npos, c.followed)
            << PtyProgram::escape(since);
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
// game's own name in /proc. The game is played as without a record, its name is still its
// own afterwards, and the exit tells of the game not recorded.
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
    std::string since;
    ASSERT_NO_FATAL_FAILURE(leave(p, &since));
    expect_exit_line(since,
                     "1 finished game could not be recorded: stats.txt is not a record.\r\n");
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
        {"never let go, one game", LetGo::Never, 1, before, STAYED_LOCKED_LINE},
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
        PtyOptions options = program_options(before, FIVEWORD_SHORT_WAIT_BINARY);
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
        std::string since;
        ASSERT_NO_FATAL_FAILURE(leave(p, &since));
        expect_exit_line(since, c.line);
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
         nullptr, "",
         "2 finished games were not recorded: there is no stats.txt here (touch stats.txt to "
         "keep a record).\r\n"},
        {"replaced by the player's link to the game's own name in /proc",
         [&](const std::string& dir) {
             const std::string name = dir + "/stats.txt";
             ASSERT_EQ(::rename(name.c_str(), (dir + "/" + moved).c_str()), 0);
             ASSERT_EQ(::symlink("/proc/self/comm", name.c_str()), 0);
         },
         nullptr, "", "2 finished games could not be recorded: stats.txt is not a record.\r\n"},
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
        PtyProgram p(program_options(before, FIVEWORD_SHORT_WAIT_BINARY));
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
        std::string since;
        ASSERT_NO_FATAL_FAILURE(leave(p, &since));
        expect_exit_line(since, c.line);
        if (c.line == nullptr) {
            EXPECT_EQ(p.read_file("stats.txt"), c.after);
        }
    }
}

// How an ending signal reaches the game: from outside, or from the terminal's interrupt
// key.
struct Ending {
    const char* name;
    int signal;
    const char* key; // typed instead of sent, or null
};

constexpr Ending ENDINGS[] = {
    {"a kill", SIGTERM, nullptr}, {"Ctrl-C", SIGINT, "\x03"}, {"a hang-up sent", SIGHUP, nullptr}};

void send_ending(PtyProgram& p, const Ending& ending) {
    if (ending.key != nullptr) {
        p.send(ending.key);
    } else {
        ASSERT_EQ(::kill(p.pid(), ending.signal), 0);
    }
}

// Whether the game sleeps in the kernel's lock request, waited for a few seconds.
bool waits_for_the_lock(PtyProgram& p) {
    return p.poll_for(
        [](const PtyProgram& q) { return blocked_in_syscall(q.pid()) == long{SYS_flock}; },
        milliseconds{3000});
}

// A deadline of a few seconds for an end that must come at once, well inside any bound of
// the builds that wait long.
constexpr milliseconds AT_ONCE{3000};

// A neighbour who may only read the record holds its lock (flock -x), taken on a
// descriptor of its own, until let go or destroyed.
class Neighbour {
  public:
    explicit Neighbour(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
    }
    ~Neighbour() {
        let_go();
    }
    Neighbour(const Neighbour&) = delete;
    Neighbour& operator=(const Neighbour&) = delete;
    bool held() const {
        return held_;
    }
    void let_go() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }
    // The bytes of the file it holds, whatever name the file bears now.
    std::string bytes() const {
        std::string found(128, '\0');
        const ssize_t count = ::pread(fd_, found.data(), found.size(), 0);
        found.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        return found;
    }

  private:
    int fd_ = -1;
    bool held_ = false;
};

// A game left pending (the file-size limit lets no block through), then a neighbour takes
// the lock and ESC is pressed: the game's patient last try waits at the exit, and the
// shell's screen is back meanwhile, not the game's screen frozen until the try ends. An
// ending signal while the try waits cuts it short: the line tells of the game, and the
// signal ends the game once it is written.
TEST(Record, WhileTheExitWaitsForTheLockTheShellsScreenIsBack) {
    const std::string before = counter_block({3, 0, 1, 1, 0, 0, 0, 1});
    for (const Ending& ending : ENDINGS) {
        SCOPED_TRACE(ending.name);
        PtyOptions options = program_options(before);
        options.program = "/bin/sh";
        options.args = {"-c", std::string("exec prlimit --fsize=40 ") + FIVEWORD_PATIENT_BINARY};
        PtyProgram p(options);
        ASSERT_TRUE(shows_total(p, "3")) << p.describe();
        ASSERT_NO_FATAL_FAILURE(lose_a_game(p));
        Neighbour neighbour(p.work_dir() + "/stats.txt");
        ASSERT_TRUE(neighbour.held());
        const std::size_t mark = p.raw().size();
        p.send("\x1b");
        EXPECT_TRUE(p.wait_for([](const PtyProgram& q) { return !q.alt_screen(); }))
            << "the game's screen stays while the exit waits for the lock\n"
            << p.describe();
        ASSERT_TRUE(waits_for_the_lock(p)) << p.describe();
        ASSERT_NO_FATAL_FAILURE(send_ending(p, ending));
        const auto status = p.wait_exit(AT_ONCE);
        ASSERT_TRUE(status) << "the signal was held past the try\n" << p.describe();
        EXPECT_EQ(status->signal(), ending.signal) << status->describe();
        expect_exit_line(p.raw_since(mark), STAYED_LOCKED_LINE);
        EXPECT_EQ(p.read_file("stats.txt"), before);
    }
}

// Keys from a file, with the lock held throughout: a lost game, then the end of the input.
// The exit takes its last try and, after the end-of-input message, tells of the game.
TEST(Record, AtTheEndOfTheInputTheExitLineFollowsTheMessage) {
    int neighbour = -1;
    PtyOptions options =
        program_options(counter_block({3, 0, 1, 1, 0, 0, 0, 1}), FIVEWORD_SHORT_WAIT_BINARY);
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
    EXPECT_TRUE(p.raw().ends_with(
        std::string("ERROR: SYS_READ_STDIN received 0 bytes, exiting.\r\n") + STAYED_LOCKED_LINE))
        << PtyProgram::escape(p.raw());
    EXPECT_EQ(p.read_file("stats.txt"), counter_block({3, 0, 1, 1, 0, 0, 0, 1}));
    ::close(neighbour);
}

// Plays a game up to its sixth row, then the row that loses it: the game's update
// follows at once.
void finish_a_lost_game(PtyProgram& p) {
    p.send("x");
    ASSERT_TRUE(p.wait_for_text(11, 3, "QWERTYUIOP")) << p.describe();
    for (int row = 0; row < 6; ++row) {
        p.send("pally\n");
    }
}

const std::string A_RECORD = counter_block({3, 0, 1, 1, 0, 0, 0, 1});
const std::string A_RECORD_AND_A_LOSS = counter_block({4, 0, 1, 1, 0, 0, 0, 2});

// A game kept pending by a lock held past the bound, then the game ended by a signal: the
// signal takes the same last try as ESC. With the lock let go first the game is recorded
// and nothing is told; with the lock still held the line tells of it. Either way the game
// dies by the signal.
TEST(Record, AnEndingSignalTakesTheSameLastTryAsEsc) {
    for (const Ending& ending : ENDINGS) {
        for (const bool let_go : {true, false}) {
            SCOPED_TRACE(std::string(ending.name) + (let_go ? ", lock let go" : ", lock held"));
            PtyProgram p(program_options(A_RECORD, FIVEWORD_SHORT_WAIT_BINARY));
            ASSERT_TRUE(shows_total(p, "3")) << p.describe();
            Neighbour neighbour(p.work_dir() + "/stats.txt");
            ASSERT_TRUE(neighbour.held());
            ASSERT_NO_FATAL_FAILURE(lose_a_game(p));
            if (let_go) {
                neighbour.let_go();
            }
            const std::size_t mark = p.raw().size();
            ASSERT_NO_FATAL_FAILURE(send_ending(p, ending));
            const auto status = p.wait_exit();
            ASSERT_TRUE(status) << p.describe();
            EXPECT_EQ(status->signal(), ending.signal) << status->describe();
            expect_exit_line(p.raw_since(mark), let_go ? nullptr : STAYED_LOCKED_LINE);
            EXPECT_EQ(p.read_file("stats.txt"), let_go ? A_RECORD_AND_A_LOSS : A_RECORD);
        }
    }
}

// The window closed with a game pending and the lock let go: the hang-up's last try
// records it, though nothing can be told any more.
TEST(Record, AClosedWindowRecordsTheGamePending) {
    PtyProgram p(program_options(A_RECORD, FIVEWORD_SHORT_WAIT_BINARY));
    ASSERT_TRUE(shows_total(p, "3")) << p.describe();
    Neighbour neighbour(p.work_dir() + "/stats.txt");
    ASSERT_TRUE(neighbour.held());
    ASSERT_NO_FATAL_FAILURE(lose_a_game(p));
    neighbour.let_go();
    p.hang_up();
    const auto status = p.wait_exit();
    ASSERT_TRUE(status) << p.describe();
    EXPECT_EQ(status->signal(), SIGHUP) << status->describe();
    EXPECT_EQ(p.read_file("stats.txt"), A_RECORD_AND_A_LOSS);
}

// An ending signal while the game waits for the lock right after its last row (a build
// that would wait ten minutes): the wait ends at once, the last try finds the lock still
// held, and the line tells of the game before the signal ends it.
TEST(Record, ASignalDuringTheWaitAfterAGameEndsTheWaitAtOnce) {
    for (const Ending& ending : ENDINGS) {
        SCOPED_TRACE(ending.name);
        PtyProgram p(program_options(A_RECORD, FIVEWORD_PATIENT_BINARY));
        ASSERT_TRUE(shows_total(p, "3")) << p.describe();
        Neighbour neighbour(p.work_dir() + "/stats.txt");
        ASSERT_TRUE(neighbour.held());
        ASSERT_NO_FATAL_FAILURE(finish_a_lost_game(p));
        ASSERT_TRUE(waits_for_the_lock(p)) << "the game should sleep in the lock request";
        const std::size_t mark = p.raw().size();
        ASSERT_NO_FATAL_FAILURE(send_ending(p, ending));
        const auto status = p.wait_exit(AT_ONCE);
        ASSERT_TRUE(status) << "the wait went on\n" << p.describe();
        EXPECT_EQ(status->signal(), ending.signal) << status->describe();
        expect_exit_line(p.raw_since(mark), STAYED_LOCKED_LINE);
        EXPECT_EQ(p.read_file("stats.txt"), A_RECORD);
        EXPECT_FALSE(p.alt_screen()) << p.describe();
    }
}

// A finished game waits for the lock; meanwhile stats.txt is replaced, or only moved
// away, then the lock is let go. The game goes to the record that bears the name, never
// to a file that no longer does; with no record by that name it is told of at exit.
TEST(Record, ARecordReplacedDuringTheWaitGetsTheGame) {
    const std::string fresh = counter_block({20, 2, 4, 6, 4, 2, 1, 1});
    const struct {
        const char* name;
        std::function<void(const std::string&)> change;
        std::optional<std::string> named_after; // stats.txt once the game is over
        const char* line;
    } cases[] = {
        {"replaced by a rename",
         [&](const std::string& dir) {
             write_bytes(dir + "/stats.new", fresh);
             ASSERT_EQ(::rename((dir + "/stats.new").c_str(), (dir + "/stats.txt").c_str()), 0);
         },
         counter_block({21, 2, 4, 6, 4, 2, 1, 2}), nullptr},
        {"removed and made again",
         [&](const std::string& dir) {
             ASSERT_EQ(::unlink((dir + "/stats.txt").c_str()), 0);
             write_bytes(dir + "/stats.txt", fresh);
         },
         counter_block({21, 2, 4, 6, 4, 2, 1, 2}), nullptr},
        {"moved away",
         [&](const std::string& dir) {
             ASSERT_EQ(::rename((dir + "/stats.txt").c_str(), (dir + "/stats.old").c_str()), 0);
         },
         std::nullopt,
         "1 finished game was not recorded: there is no stats.txt here (touch stats.txt to keep "
         "a record).\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyProgram p(program_options(A_RECORD, FIVEWORD_PATIENT_BINARY));
        ASSERT_TRUE(shows_total(p, "3")) << p.describe();
        Neighbour neighbour(p.work_dir() + "/stats.txt");
        ASSERT_TRUE(neighbour.held());
        ASSERT_NO_FATAL_FAILURE(finish_a_lost_game(p));
        ASSERT_TRUE(waits_for_the_lock(p)) << "the game should sleep in the lock request";
        ASSERT_NO_FATAL_FAILURE(c.change(p.work_dir()));
        const std::string locked_file = neighbour.bytes();
        neighbour.let_go();
        ASSERT_TRUE(p.wait_for_text(10, 2, "Too bad!")) << p.describe();
        EXPECT_EQ(p.read_file("stats.txt"), c.named_after);
        std::string since;
        ASSERT_NO_FATAL_FAILURE(leave(p, &since));
        expect_exit_line(since, c.line);
        if (c.line != nullptr) {
            EXPECT_EQ(p.read_file("stats.old"), locked_file) << "the game went to the old file";
        }
        EXPECT_EQ(locked_file, A_RECORD);
    }
}

// A game kept pending under a held lock; the lock let go, then the record spoilt before
// ESC: the line gives the reason of the exit's own try, not the lock of the first.
TEST(Record, TheExitLineTellsTheReasonOfTheLastTry) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> spoil;
        const char* line;
    } cases[] = {
        {"removed", [](const std::string& file) { ASSERT_EQ(::unlink(file.c_str()), 0); },
         "1 finished game was not recorded: there is no stats.txt here (touch stats.txt to keep "
         "a record).\r\n"},
        {"replaced by a directory",
         [](const std::string& file) {
             ASSERT_EQ(::unlink(file.c_str()), 0);
             ASSERT_EQ(::mkdir(file.c_str(), 0755), 0);
         },
         "1 finished game could not be recorded: stats.txt is not a record.\r\n"},
        {"replaced by a FIFO",
         [](const std::string& file) {
             ASSERT_EQ(::unlink(file.c_str()), 0);
             ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
         },
         "1 finished game could not be recorded: stats.txt is not a record.\r\n"},
        {"grown to 65 bytes",
         [](const std::string& file) { ASSERT_EQ(::truncate(file.c_str(), 65), 0); },
         "1 finished game could not be recorded: stats.txt is not a record.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyProgram p(program_options(A_RECORD, FIVEWORD_SHORT_WAIT_BINARY));
        ASSERT_TRUE(shows_total(p, "3")) << p.describe();
        Neighbour neighbour(p.work_dir() + "/stats.txt");
        ASSERT_TRUE(neighbour.held());
        ASSERT_NO_FATAL_FAILURE(lose_a_game(p));
        neighbour.let_go();
        ASSERT_NO_FATAL_FAILURE(c.spoil(p.work_dir() + "/stats.txt"));
        std::string since;
        ASSERT_NO_FATAL_FAILURE(leave(p, &since));
        expect_exit_line(since, c.line);
    }
}

// The released build's own bound: with the lock held throughout, the end screen comes
// after about 2 s, and the exit's last try waits about as long again before the line.
TEST(Record, TheReleasedGameWaitsAboutTwoSecondsForTheLock) {
    using Clock = std::chrono::steady_clock;
    const auto seconds_since = [](Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    PtyProgram p(program_options(A_RECORD));
    ASSERT_TRUE(shows_total(p, "3")) << p.describe();
    Neighbour neighbour(p.work_dir() + "/stats.txt");
    ASSERT_TRUE(neighbour.held());
    ASSERT_NO_FATAL_FAILURE(finish_a_lost_game(p));
    ASSERT_TRUE(waits_for_the_lock(p)) << "the game should sleep in the lock request";
    const auto waited = Clock::now();
    ASSERT_TRUE(p.wait_for_text(10, 2, "Too bad!")) << p.describe();
    EXPECT_GE(seconds_since(waited), 1.5) << "the bound is cut short";
    const std::size_t mark = p.raw().size();
    const auto left = Clock::now();
    p.send("\x1b");
    const auto status = p.wait_exit();
    ASSERT_TRUE(status) << p.describe();
    EXPECT_GE(seconds_since(left), 1.5) << "the exit's bound is cut short";
    EXPECT_EQ(status->describe(), "exited with status 0");
    expect_exit_line(p.raw_since(mark), STAYED_LOCKED_LINE);
    EXPECT_EQ(p.read_file("stats.txt"), A_RECORD);
}

// A newcomer's first games, where there is no stats.txt: the screens are as always, no
// file is made, and the exit says that nothing was kept and how to keep a record.
TEST(Record, GamesPlayedWithoutARecordAreToldOfAtExit) {
    PtyProgram p(program_options());
    ASSERT_TRUE(shows_total(p, "0")) << p.describe();
    ASSERT_NO_FATAL_FAILURE(lose_a_game(p));
    ASSERT_NO_FATAL_FAILURE(lose_a_game(p));
    std::string since;
    ASSERT_NO_FATAL_FAILURE(leave(p, &since));
    expect_exit_line(since, "2 finished games were not recorded: there is no stats.txt here "
                            "(touch stats.txt to keep a record).\r\n");
    EXPECT_EQ(p.read_file("stats.txt"), std::nullopt) << "a record was made";
}

// The record changes while the statistics screen is up; a resize draws it again with what
// the file holds then, missing bytes counting as zero.
TEST(Record, TheStatisticsScreenDrawnAgainShowsWhatTheFileHoldsThen) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> change;
        const char* total;
    } cases[] = {
        {"emptied", [](const std::string& file) { ASSERT_EQ(::truncate(file.c_str(), 0), 0); },
         "0"},
        {"removed", [](const std::string& file) { ASSERT_EQ(::unlink(file.c_str()), 0); }, "0"},
        {"cut to 8 bytes",
         [](const std::string& file) { ASSERT_EQ(::truncate(file.c_str(), 8), 0); }, "42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyProgram p(program_options(counter_block({42, 2, 5, 10, 12, 8, 3, 2})));
        ASSERT_TRUE(shows_total(p, "42")) << p.describe();
        ASSERT_NO_FATAL_FAILURE(c.change(p.work_dir() + "/stats.txt"));
        const std::size_t mark = p.raw().size();
        p.resize(30, 90);
        ASSERT_TRUE(p.wait_for([&](const PtyProgram& q) {
            return q.raw_since(mark).find("total:") != std::string::npos;
        })) << p.describe();
        ASSERT_TRUE(shows_total(p, c.total)) << p.describe();
        for (const int row : {3, 5, 7, 9, 11, 13}) {
            EXPECT_EQ(p.text_at(row, 9, 2), "0 ") << "row " << row << "\n" << p.describe();
        }
        EXPECT_EQ(p.row_text(15), "failed: 0") << p.describe();
        ASSERT_NO_FATAL_FAILURE(leave(p));
    }
}

} // namespace
