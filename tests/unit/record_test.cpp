// The record as a hostile neighbour tries it: files that are not records, planted links,
// files changed between two reads, failing reads, locks held by other processes, stops in
// the middle of an update, and counters at their largest.
#include "support.hpp"

#include "lock.hpp"
#include "signals.hpp"
#include "stats_manager.hpp"
#include "syscall_filter.hpp"
#include "syscalls.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iostream>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// The record's writes as a slow or a cramped filesystem makes them: each one waits this
// long first, and writes at most WRITE_PIECE bytes (all when 0).
std::atomic<long> SLOWED_WRITE_MS{0};
std::atomic<std::size_t> WRITE_PIECE{0};

} // namespace

// Every write at an offset that the module makes comes here, in place of the C library's.
extern "C" ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
    if (const long ms = SLOWED_WRITE_MS.load(); ms > 0) {
        const timespec pause{ms / 1000, ms % 1000 * 1000000};
        ::nanosleep(&pause, nullptr);
    }
    if (const std::size_t piece = WRITE_PIECE.load(); piece > 0 && count > piece) {
        count = piece;
    }
    // The C library's other entry, which passes the offset as this system's calling
    // convention wants it (in two registers on 32-bit systems).
    return ::pwrite64(fd, buffer, count, offset);
}

using namespace fiveword;
using fiveword_test::counter_block;
using fiveword_test::SHORT_LOCK_WAIT_NS;

namespace {

using Block = std::array<std::uint64_t, 8>;
using Clock = std::chrono::steady_clock;

// Users and a group that exist only as numbers: the player, the owner of a shared
// directory, and someone else who may write in it.
constexpr uid_t PLAYER = 61001;
constexpr uid_t DIR_OWNER = 61002;
constexpr uid_t STRANGER = 61003;
constexpr gid_t SHARED_GROUP = 61100;

constexpr std::uint64_t MAX = UINT64_MAX;

// How long a child of a test may take before it counts as hung.
constexpr auto CHILD_DEADLINE = std::chrono::seconds(5);

// Waits for a change of the child's state (options as waitpid's) until the deadline; a
// child that is still at it then is killed, and nothing is returned.
std::optional<int> wait_child(pid_t child, int options = 0) {
    const auto deadline = std::chrono::steady_clock::now() + CHILD_DEADLINE;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t changed = ::waitpid(child, &status, options | WNOHANG);
        if (changed == child) {
            return status;
        }
        if (changed < 0) {
            return std::nullopt;
        }
        const timespec pause{0, 2000000};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return std::nullopt;
}

// Runs body in a forked child that ends with body's result; tells how the child ended.
std::string in_child(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::_Exit(body());
    }
    const std::optional<int> status = wait_child(child);
    if (!status) {
        return "hung";
    }
    if (WIFEXITED(*status)) {
        return "exited " + std::to_string(WEXITSTATUS(*status));
    }
    return std::string("killed by ") + ::strsignal(WTERMSIG(*status));
}

// What the exit's last try leaves to say, as text; empty when every game is recorded.
std::string exit_line() {
    const char* line = stats_record_pending_at_exit(true);
    return line == nullptr ? "" : line;
}

// Takes on a user id with the shared group as its only supplementary group.
bool become(uid_t user) {
    const gid_t groups[] = {SHARED_GROUP};
    return ::setgroups(1, groups) == 0 && ::setresgid(user, user, user) == 0 &&
           ::setresuid(user, user, user) == 0;
}

void sleep_ms(long ms) {
    timespec pause{ms / 1000, ms % 1000 * 1000000};
    ::nanosleep(&pause, nullptr);
}

// Makes the symbolic link name, pointing at target; the test fails where it cannot.
void make_link(const char* target, const char* name) {
    ASSERT_EQ(::symlink(target, name), 0)
        << name << " -> " << target << ": " << std::strerror(errno);
}

// Lowers the file-size limit of this process to bytes.
bool limit_file_size(rlim_t bytes) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

class Record : public fiveword_test::GameTest {
  protected:
    std::string file(const std::string& name = "stats.txt") const {
        return dir_.read_file(name);
    }
    // Root makes files of other users and plays as one of them.
    static bool can_be_other_users() {
        return ::geteuid() == 0;
    }
};

#define SKIP_UNLESS_ROOT()                                                                         \
    if (!can_be_other_users()) {                                                                   \
        GTEST_SKIP() << "needs root: files of other users are made, and the game is played "       \
                        "as another user";                                                         \
    }

// ---------------------------------------------------------------------------------------
// Only a record is a record

// Nothing but a descriptor of the name is ever made: no device, FIFO or foreign file is
// opened in any mode, which the kernel's filter would punish with SIGSYS.
TEST_F(Record, AnythingButARecordIsNeverOpenedNorShown) {
    if (!fiveword_test::SYSCALL_FILTERS) {
        GTEST_SKIP() << "the system-call filters know x86-64 only";
    }
    const std::string csv = "date,visits\n2026-01-01,1021\n2026-01-02,988\n2026-01-03,1204\n"
                            "2026-01-04,877\n";
    ASSERT_GT(csv.size(), STATS_SIZE);
    const std::string long_block = counter_block({4, 4, 0, 0, 0, 0, 0, 0}) + "x";
    const struct {
        const char* name;
        std::function<void(const fiveword_test::TempDir&)> make;
        const char* watched; // a file whose bytes must stay as they are, or null
    } cases[] = {
        {"65 bytes", [&](auto& d) { d.write_file("stats.txt", long_block); }, "stats.txt"},
        {"a text file", [&](auto& d) { d.write_file("stats.txt", csv); }, "stats.txt"},
        {"a FIFO", [](auto&) { ::mkfifo("stats.txt", 0600); }, nullptr},
        {"a directory", [](auto&) { ::mkdir("stats.txt", 0700); }, nullptr},
        {"a link to a pseudo-terminal master", [](auto&) { make_link("/dev/ptmx", "stats.txt"); },
         nullptr},
        {"a link to the null device", [](auto&) { make_link("/dev/null", "stats.txt"); }, nullptr},
        {"a link to a FIFO",
         [](auto&) {
             ::mkfifo("fifo", 0600);
             make_link("fifo", "stats.txt");
         },
         nullptr},
        {"a link to a text file",
         [&](auto& d) {
             d.write_file("visits.csv", csv);
             make_link("visits.csv", "stats.txt");
         },
         "visits.csv"},
        {"a link to a link to a record",
         [](auto& d) {
             d.write_file("record", counter_block({2, 2, 0, 0, 0, 0, 0, 0}));
             make_link("record", "middle");
             make_link("middle", "stats.txt");
         },
         "record"},
        {"a link to a directory", [](auto&) { make_link(".", "stats.txt"); }, nullptr},
        {"a dangling link", [](auto&) { make_link("nowhere", "stats.txt"); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(std::system("rm -rf ./*"), 0);
        c.make(dir_);
        ASSERT_FALSE(HasFatalFailure()) << "the case could not be made";
        const std::string before = c.watched != nullptr ? file(c.watched) : "";
        const std::string ended = in_child([] {
            if (!fiveword_test::forbid_opening_but_names()) {
                return 3;
            }
            stats_fill_buffer();
            const bool nothing_shown = std::to_array(STATS_BUFFER) == Block{};
            update_stats(3);
            return nothing_shown && std::to_array(STATS_BUFFER) == Block{1, 0, 0, 1, 0, 0, 0, 0}
                       ? 0
                       : 1;
        });
        EXPECT_EQ(ended, "exited 0") << "killed: opened; 1: counts were read";
        if (c.watched != nullptr) {
            EXPECT_EQ(file(c.watched), before);
        }
    }
}

TEST_F(Record, AFileThatGrowsPastSixtyFourBytesIsNoLongerARecord) {
    dir_.write_file("stats.txt", counter_block({3, 3, 0, 0, 0, 0, 0, 0}));
    stats_fill_buffer();
    const std::string grown = counter_block({3, 3, 0, 0, 0, 0, 0, 0}) + "appended";
    dir_.write_file("stats.txt", grown);
    update_stats(1);
    EXPECT_EQ(file(), grown);
}

// A kernel setting is no record, though it passes for a regular file of size 0: opened
// only to find that out, never read nor written. As the player, a link to the game's own
// name in /proc; as root, a link to the domain name, inside a UTS namespace of its own.
TEST_F(Record, AKernelSettingIsNoRecordAndIsNeverReadNorWritten) {
    if (!fiveword_test::SYSCALL_FILTERS) {
        GTEST_SKIP() << "the system-call filters know x86-64 only";
    }
    const struct {
        const char* name;
        const char* target;
        bool root_only;
    } cases[] = {
        {"the process name", "/proc/self/comm", false},
        {"the domain name", "/proc/sys/kernel/domainname", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.root_only && !can_be_other_users()) {
            std::cout << "[ skipped  ] " << c.name << ": needs root\n";
            continue;
        }
        ::unlink("stats.txt");
        ASSERT_EQ(::symlink(c.target, "stats.txt"), 0);
        const std::string ended = in_child([&] {
            char name[] = "before";
            if (c.root_only &&
                (::unshare(CLONE_NEWUTS) != 0 || ::setdomainname(name, sizeof name - 1) != 0)) {
                return 3;
            }
            if (!fiveword_test::forbid_using_files()) {
                return 3;
            }
            stats_fill_buffer();
            update_stats(3);
            const bool absent = std::to_array(STATS_BUFFER) == Block{1, 0, 0, 1, 0, 0, 0, 0};
            char after[64] = {};
            return absent && (!c.root_only || (::getdomainname(after, sizeof after) == 0 &&
                                               std::string(after) == name))
                       ? 0
                       : 1;
        });
        EXPECT_EQ(ended, "exited 0") << "killed: read or written; 1: taken for a record";
    }
}

// ---------------------------------------------------------------------------------------
// Links

// The player's record lies in the player's own directory; the working directory is a
// shared one, where a link named stats.txt points at that record.
TEST_F(Record, ALinkIsFollowedOnlyWhenThePlayerOwnsIt) {
    SKIP_UNLESS_ROOT();
    const Block held = {5, 1, 1, 1, 1, 1, 0, 0};
    const struct {
        const char* name;
        mode_t directory_mode;
        uid_t link_owner;
        bool followed;
    } cases[] = {
        {"sticky, the player's link", 01777, PLAYER, true},
        {"sticky, the directory owner's link", 01777, DIR_OWNER, false},
        {"sticky, a stranger's link", 01777, STRANGER, false},
        {"not sticky, the player's link", 0777, PLAYER, true},
        {"not sticky, the directory owner's link", 0777, DIR_OWNER, false},
        {"not sticky, a stranger's link", 0777, STRANGER, false},
        {"sticky, root's link", 01777, 0, false},
        {"not sticky, root's link", 0777, 0, false},
    };
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    const std::string record = dir_.path() + "/home/record";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(std::system("rm -rf home shared && mkdir home shared"), 0);
        ASSERT_EQ(::chown("home", PLAYER, PLAYER), 0);
        dir_.write_file("home/record", counter_block({5, 1, 1, 1, 1, 1, 0, 0}));
        ASSERT_EQ(::chown(record.c_str(), PLAYER, PLAYER), 0);
        ASSERT_EQ(::chown("shared", DIR_OWNER, DIR_OWNER), 0);
        ASSERT_EQ(::chmod("shared", c.directory_mode), 0);
        ASSERT_EQ(::symlink(record.c_str(), "shared/stats.txt"), 0);
        ASSERT_EQ(::lchown("shared/stats.txt", c.link_owner, c.link_owner), 0);
        const std::string ended = in_child([&] {
            if (!become(PLAYER) || ::chdir("shared") != 0) {
                return 3;
            }
            stats_fill_buffer();
            const bool shown = std::to_array(STATS_BUFFER) == held;
            update_stats(1);
            return shown == c.followed ? 0 : 1;
        });
        EXPECT_EQ(ended, "exited 0") << "1: the counts were shown when they must not be, or not";
        EXPECT_EQ(file("home/record"), c.followed ? counter_block({6, 2, 1, 1, 1, 1, 0, 0})
                                                  : counter_block({5, 1, 1, 1, 1, 1, 0, 0}));
    }
}

// The owner of a directory that a visitor plays in plants a link to a small file of the
// visitor's, one the owner cannot even read: the visitor's game leaves it as it was.
TEST_F(Record, ADirectoryOwnersLinkIntoAVisitorsFileLeavesItUntouched) {
    SKIP_UNLESS_ROOT();
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(std::system("mkdir visitor owners"), 0);
    ASSERT_EQ(::chown("visitor", PLAYER, PLAYER), 0);
    const std::string forward = "visitor@mail.example.org";
    ASSERT_EQ(forward.size(), 24u);
    dir_.write_file("visitor/.forward", forward);
    ASSERT_EQ(::chown("visitor/.forward", PLAYER, PLAYER), 0);
    ASSERT_EQ(::chmod("visitor/.forward", 0600), 0);
    ASSERT_EQ(::chown("owners", DIR_OWNER, DIR_OWNER), 0);
    ASSERT_EQ(::chmod("owners", 0777), 0);
    const std::string target = dir_.path() + "/visitor/.forward";
    ASSERT_EQ(::symlink(target.c_str(), "owners/stats.txt"), 0);
    ASSERT_EQ(::lchown("owners/stats.txt", DIR_OWNER, DIR_OWNER), 0);
    EXPECT_EQ(in_child([] {
                  if (!become(PLAYER) || ::chdir("owners") != 0) {
                      return 3;
                  }
                  stats_fill_buffer();
                  update_stats(2);
                  return exit_line() == "1 finished game could not be recorded: stats.txt is not a "
                                        "record.\n"
                             ? 0
                             : 1;
              }),
              "exited 0");
    EXPECT_EQ(file("visitor/.forward"), forward);
}

TEST_F(Record, ARecordSharedThroughItsGroupIsKeptByEveryPlayerAndThroughTheirOwnLinks) {
    SKIP_UNLESS_ROOT();
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(std::system("mkdir shared home"), 0);
    ASSERT_EQ(::chown("shared", DIR_OWNER, SHARED_GROUP), 0);
    ASSERT_EQ(::chmod("shared", 02775), 0);
    dir_.write_file("shared/stats.txt", "");
    ASSERT_EQ(::chown("shared/stats.txt", STRANGER, SHARED_GROUP), 0);
    ASSERT_EQ(::chmod("shared/stats.txt", 0660), 0);
    ASSERT_EQ(::chown("home", PLAYER, PLAYER), 0);
    ASSERT_EQ(::symlink("../shared/stats.txt", "home/stats.txt"), 0);
    ASSERT_EQ(::lchown("home/stats.txt", PLAYER, PLAYER), 0);
    const struct {
        uid_t user;
        const char* directory;
        std::uint64_t outcome;
    } games[] = {{PLAYER, "home", 2}, {DIR_OWNER, "shared", 7}, {PLAYER, "home", 2}};
    for (const auto& game : games) {
        EXPECT_EQ(in_child([&] {
                      if (!become(game.user) || ::chdir(game.directory) != 0) {
                          return 3;
                      }
                      update_stats(game.outcome);
                      return 0;
                  }),
                  "exited 0");
    }
    EXPECT_EQ(file("shared/stats.txt"), counter_block({3, 0, 2, 0, 0, 0, 0, 1}));
}

// ---------------------------------------------------------------------------------------
// The re-read

TEST_F(Record, TheReReadStartsFromZeroWhateverWasReadBefore) {
    const std::string read_first = counter_block({10, 2, 2, 2, 2, 1, 0, 1});
    const struct {
        const char* name;
        std::string meanwhile;
        std::string after;
    } cases[] = {
        {"emptied by the player", "", counter_block({1, 0, 0, 0, 0, 0, 0, 1})},
        {"rewritten shorter", counter_block({5, 2, 3, 0, 0, 0, 0, 0}).substr(0, 16),
         counter_block({6, 2, 0, 0, 0, 0, 0, 1})},
        {"cut inside a counter", counter_block({0x0201, 0, 0, 0, 0, 0, 0, 0}).substr(0, 1),
         counter_block({2, 0, 0, 0, 0, 0, 0, 1})},
        {"written by another player", counter_block({12, 2, 2, 3, 2, 1, 0, 2}),
         counter_block({13, 2, 2, 3, 2, 1, 0, 3})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir_.write_file("stats.txt", read_first);
        stats_fill_buffer();
        dir_.write_file("stats.txt", c.meanwhile);
        update_stats(7);
        EXPECT_EQ(file(), c.after);
    }
}

TEST_F(Record, AFailingReadLeavesTheFileAsOthersLeftIt) {
    if (!fiveword_test::SYSCALL_FILTERS) {
        GTEST_SKIP() << "the system-call filters know x86-64 only";
    }
    dir_.write_file("stats.txt", counter_block({4, 1, 1, 1, 1, 0, 0, 0}));
    stats_fill_buffer();
    const std::string others = counter_block({9, 2, 2, 2, 2, 1, 0, 0});
    dir_.write_file("stats.txt", others);
    EXPECT_EQ(in_child([] {
                  if (!fiveword_test::fail_reads_of_files()) {
                      return 3;
                  }
                  update_stats(1);
                  stats_fill_buffer();
                  return 0;
              }),
              "exited 0");
    EXPECT_EQ(file(), others) << "the failed re-read wrote the block read before";
}

// ---------------------------------------------------------------------------------------
// Locks held by others

// What another process writes under its lock, made from the 64 bytes it read there.
using Writes = std::function<std::string(const std::string& found)>;

Writes writing(std::string bytes) {
    return [bytes](const std::string&) { return bytes; };
}

// Another player on a slow filesystem finishes its own game, a loss, inside its update.
std::string a_loss_added(const std::string& found) {
    Block block = fiveword_test::counters_of(found);
    ++block[0];
    ++block[7];
    std::uint64_t counters[8];
    std::ranges::copy(block, counters);
    return fiveword_test::counter_block(counters);
}

// Another process that opens stats.txt (for reading and writing, or as asked), takes a
// lock on it, reads it and says so, keeps the lock for hold_ms (or until destroyed when
// 0), writes what it writes if anything, and lets go.
class LockHolder {
  public:
    LockHolder(int operation, long hold_ms, const Writes& writes = {}, int access = O_RDWR) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(release_[1]);
            const int fd = ::open("stats.txt", access);
            std::string found(STATS_SIZE, '\0');
            const ssize_t count = fd >= 0 && ::flock(fd, operation) == 0
                                      ? ::read(fd, found.data(), found.size())
                                      : -1;
            char byte = count >= 0 ? 1 : 0;
            found.resize(count >= 0 ? static_cast<std::size_t>(count) : 0);
            (void)!::write(ready[1], &byte, 1);
            if (hold_ms > 0) {
                sleep_ms(hold_ms);
            } else {
                (void)!::read(release_[0], &byte, 1);
            }
            const std::string bytes = writes ? writes(found) : std::string{};
            const bool written = bytes.empty() || ::pwrite(fd, bytes.data(), bytes.size(), 0) ==
                                                      static_cast<ssize_t>(bytes.size());
            std::_Exit(written ? 0 : 1);
        }
        ::close(ready[1]);
        char byte = 0;
        pollfd said{ready[0], POLLIN, 0};
        const int deadline_ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(CHILD_DEADLINE).count());
        held_ = ::poll(&said, 1, deadline_ms) == 1 && ::read(ready[0], &byte, 1) == 1 && byte == 1;
        ::close(ready[0]);
    }
    ~LockHolder() {
        ::close(release_[1]);
        ::close(release_[0]);
        const std::optional<int> status = wait_child(pid_);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << "the lock holder failed or hung";
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool held() const {
        return held_;
    }

  private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool held_ = false;
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using Pending = std::array<std::uint64_t, 8>;

// Held past the bound of the wait: nothing is written without the lock, the game stays
// pending; the screen's read waits as long, then shows what it reads.
TEST_F(Record, ALockHeldPastTheBoundWritesNothingAndKeepsTheGamePending) {
    const struct {
        const char* name;
        int held;
        bool update;
    } cases[] = {
        {"the screen's read beside an exclusive lock", LOCK_EX, false},
        {"an update beside an exclusive lock", LOCK_EX, true},
        {"an update beside a shared lock", LOCK_SH, true},
    };
    const std::string held = counter_block({2, 1, 1, 0, 0, 0, 0, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir_.write_file("stats.txt", held);
        std::ranges::fill(STATS_BUFFER, 0);
        std::ranges::fill(STATS_PENDING, 0);
        LockHolder holder(c.held, 0);
        ASSERT_TRUE(holder.held());
        const auto start = Clock::now();
        c.update ? update_stats(4) : stats_fill_buffer();
        EXPECT_GE(seconds_since(start), 1e-9 * static_cast<double>(SHORT_LOCK_WAIT_NS))
            << "the lock was not waited for";
        EXPECT_EQ(std::to_array(STATS_PENDING),
                  (c.update ? Pending{1, 0, 0, 0, 1, 0, 0, 0} : Pending{}));
        if (!c.update) {
            EXPECT_EQ(std::to_array(STATS_BUFFER), (Block{2, 1, 1, 0, 0, 0, 0, 0}));
        }
        EXPECT_EQ(file(), held);
    }
}

// The games pending are added, under the lock, to what the file holds when it is free
// again: here what the holder wrote meanwhile.
TEST_F(Record, GamesPendingAreAddedAtTheNextUpdateToWhatTheFileHoldsThen) {
    dir_.write_file("stats.txt", counter_block({1, 1, 0, 0, 0, 0, 0, 0}));
    {
        LockHolder holder(LOCK_EX, 0, writing(counter_block({8, 2, 2, 2, 1, 1, 0, 0})));
        ASSERT_TRUE(holder.held());
        update_stats(4);
        update_stats(4);
        EXPECT_EQ(file(), counter_block({1, 1, 0, 0, 0, 0, 0, 0}));
    }
    update_stats(7);
    EXPECT_EQ(file(), counter_block({11, 2, 2, 2, 3, 1, 0, 1}));
    EXPECT_EQ(std::to_array(STATS_PENDING), Pending{});
    EXPECT_EQ(exit_line(), "");
}

// A game kept pending by the lock, then the record removed: the next game finds none, and
// both stay owed for the exit line instead of being counted in memory only; the line
// tells the reason of the last try, not the lock of the first. Without a game owed, a game
// finished without a record is counted in memory only, and the line says how to keep one.
TEST_F(Record, GamesOwedToARecordThatIsGoneStayPendingForTheExitLine) {
    dir_.write_file("stats.txt", counter_block({1, 1, 0, 0, 0, 0, 0, 0}));
    {
        LockHolder holder(LOCK_EX, 0);
        ASSERT_TRUE(holder.held());
        update_stats(4);
    }
    ASSERT_EQ(::unlink("stats.txt"), 0);
    update_stats(7);
    EXPECT_EQ(std::to_array(STATS_PENDING), (Pending{2, 0, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(exit_line(), "2 finished games were not recorded: there is no stats.txt here "
                           "(touch stats.txt to keep a record).\n");

    std::ranges::fill(STATS_PENDING, 0);
    std::ranges::fill(STATS_BUFFER, 0);
    update_stats(7);
    EXPECT_EQ(std::to_array(STATS_PENDING), Pending{});
    EXPECT_EQ(std::to_array(STATS_BUFFER), (Block{1, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(exit_line(), "1 finished game was not recorded: there is no stats.txt here (touch "
                           "stats.txt to keep a record).\n");
    EXPECT_FALSE(dir_.exists("stats.txt"));
}

// A neighbour who may only read the record holds its lock (flock -x) past the bound: let
// go before the exit, the exit records every game; never let go, the exit line tells.
TEST_F(Record, AtExitTheGamesPendingAreTriedOnceMoreAndTheLineTellsOfThoseLeft) {
    const std::string before = counter_block({3, 0, 1, 1, 0, 0, 0, 1});
    const struct {
        const char* name;
        std::vector<std::uint64_t> games;
        bool let_go;
        std::string after;
        std::string line;
    } cases[] = {
        {"let go before the exit", {2, 7}, true, counter_block({5, 0, 2, 1, 0, 0, 0, 2}), ""},
        {"one game, never let go",
         {2},
         false,
         before,
         "1 finished game could not be recorded: stats.txt stayed locked.\n"},
        {"two games, never let go",
         {2, 7},
         false,
         before,
         "2 finished games could not be recorded: stats.txt stayed locked.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir_.write_file("stats.txt", before);
        ASSERT_EQ(::chmod("stats.txt", 0644), 0);
        std::ranges::fill(STATS_PENDING, 0);
        std::optional<LockHolder> neighbour;
        neighbour.emplace(LOCK_EX, 0, Writes{}, O_RDONLY);
        ASSERT_TRUE(neighbour->held());
        for (const std::uint64_t game : c.games) {
            update_stats(game);
        }
        if (c.let_go) {
            neighbour.reset();
        }
        EXPECT_EQ(exit_line(), c.line);
        EXPECT_EQ(file(), c.after);
    }
}

// A file that cannot be read or written under the lock is left as it was; the game stays
// pending, and the exit line tells why. A file-size limit below 64 bytes writes nothing
// and raises no signal.
TEST_F(Record, AFileThatCannotBeReadOrWrittenKeepsTheGamePendingAndTheExitLineTells) {
    if (!fiveword_test::SYSCALL_FILTERS) {
        GTEST_SKIP() << "the system-call filters know x86-64 only";
    }
    const std::string written = counter_block({4, 1, 1, 1, 1, 0, 0, 0});
    const struct {
        const char* name;
        std::string before;
        std::function<bool()> spoil;
        const char* line;
    } cases[] = {
        {"a failing read", written, fiveword_test::fail_reads_of_files,
         "1 finished game could not be recorded: stats.txt could not be read.\n"},
        {"a full disk under an empty record", "", fiveword_test::fail_writes_of_files,
         "1 finished game could not be recorded: stats.txt could not be written.\n"},
        {"a file-size limit of 40 bytes", written, [] { return limit_file_size(40); },
         "1 finished game could not be recorded: stats.txt could not be written.\n"},
        {"a file-size limit of 0", "", [] { return limit_file_size(0); },
         "1 finished game could not be recorded: stats.txt could not be written.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir_.write_file("stats.txt", c.before);
        EXPECT_EQ(in_child([&] {
                      if (!c.spoil()) {
                          return 3;
                      }
                      update_stats(3);
                      return exit_line() == c.line ? 0 : 1;
                  }),
                  "exited 0");
        EXPECT_EQ(file(), c.before);
    }
}

TEST_F(Record, AGameKeptPendingByTheFileSizeLimitIsWrittenWholeOnceTheLimitAllowsIt) {
    dir_.write_file("stats.txt", counter_block({4, 1, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(in_child([] {
                  rlimit found{};
                  ::getrlimit(RLIMIT_FSIZE, &found);
                  if (!limit_file_size(40)) {
                      return 3;
                  }
                  update_stats(3);
                  rlimit again = found;
                  return ::setrlimit(RLIMIT_FSIZE, &again) == 0 && exit_line().empty() ? 0 : 1;
              }),
              "exited 0");
    EXPECT_EQ(file(), counter_block({5, 1, 1, 2, 1, 0, 0, 0}));
}

TEST_F(Record, AShortWriteIsContinuedToTheWholeBlock) {
    dir_.write_file("stats.txt", counter_block({0x0102030405060708, 0, 0, 0, 0, 0, 0, 0}));
    WRITE_PIECE = 7;
    update_stats(6);
    WRITE_PIECE = 0;
    EXPECT_EQ(file(), counter_block({0x0102030405060709, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(std::to_array(STATS_PENDING), Pending{});
}

// Another player on a slow filesystem: it takes the lock, reads, finishes its own game (a
// loss) slow_ms later, writes and lets go. The player's game finishes in the middle of
// it; whether it is written at once or pending until the exit, neither game is lost.
TEST_F(Record, AnotherPlayerSlowInsideItsOwnUpdateLosesNoGameOfEither) {
    for (const long slow_ms : {10L, 300L}) {
        SCOPED_TRACE(std::to_string(slow_ms) + " ms");
        dir_.write_file("stats.txt", counter_block({2, 1, 0, 0, 0, 0, 0, 1}));
        std::ranges::fill(STATS_PENDING, 0);
        {
            LockHolder other(LOCK_EX, slow_ms, a_loss_added);
            ASSERT_TRUE(other.held());
            update_stats(5);
        }
        EXPECT_EQ(exit_line(), "");
        EXPECT_EQ(file(), counter_block({4, 1, 0, 0, 0, 1, 0, 2}));
    }
}

// Every record write slowed to 20 ms (a slow filesystem), ten players finishing five
// games each: many waits run out, yet every game is in the file or told of at exit, and
// every write is whole.
TEST_F(Record, ManyPlayersWithSlowWritesLoseNoGameUntold) {
    constexpr int players = 10;
    constexpr int games = 5;
    dir_.write_file("stats.txt", "");
    SLOWED_WRITE_MS = 20;
    std::vector<pid_t> pids;
    for (int p = 0; p < players; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int g = 0; g < games; ++g) {
                update_stats(1 + static_cast<std::uint64_t>(g + p) % 7);
            }
            stats_record_pending_at_exit(true);
            std::_Exit(static_cast<int>(STATS_PENDING[0]));
        }
        pids.push_back(pid);
    }
    SLOWED_WRITE_MS = 0;
    std::uint64_t untold = 0;
    for (const pid_t pid : pids) {
        const std::optional<int> status = wait_child(pid);
        ASSERT_TRUE(status && WIFEXITED(*status)) << "a player hung or died";
        untold += static_cast<std::uint64_t>(WEXITSTATUS(*status));
    }
    const std::string bytes = file();
    ASSERT_EQ(bytes.size(), STATS_SIZE);
    const Block counters = fiveword_test::counters_of(bytes);
    std::uint64_t outcomes = 0;
    for (std::size_t i = 1; i < 8; ++i) {
        outcomes += counters[i];
    }
    EXPECT_EQ(outcomes, counters[0]) << "a torn write";
    EXPECT_EQ(counters[0] + untold, std::uint64_t{players * games})
        << counters[0] << " recorded, " << untold << " told of at exit";
    std::cout << "[ record   ] " << players * games << " games finished, " << counters[0]
              << " recorded, " << untold << " told of at exit\n";
}

// Any process could be the holder: with a bound longer than the hold, the update waits
// for it and adds to what it wrote.
TEST_F(Record, ALockHeldForAMomentIsWaitedForAndTheUpdateAddsToWhatItsHolderWrote) {
    LOCK_WAIT_LIMIT_NS = fiveword_test::PATIENT_LOCK_WAIT_NS;
    dir_.write_file("stats.txt", counter_block({1, 1, 0, 0, 0, 0, 0, 0}));
    LockHolder holder(LOCK_EX, 300, writing(counter_block({8, 2, 2, 2, 1, 1, 0, 0})));
    ASSERT_TRUE(holder.held());
    update_stats(6);
    EXPECT_EQ(file(), counter_block({9, 2, 2, 2, 1, 1, 1, 0}));
}

// Whether a process is seen asleep in the kernel's lock request within 5 s.
bool sleeps_soon(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
    for (int tries = 0; tries < 1000; ++tries) {
        std::ifstream file(path);
        std::string call;
        std::getline(file, call);
        if (call.rfind(std::to_string(SYS_flock) + " ", 0) == 0) {
            return true;
        }
        sleep_ms(5);
    }
    return false;
}

// Takes the lock on a descriptor of its own, then runs the player in a child of its own
// process group, whose parent is outside it (stops are not discarded), with the bound
// never reached; the lock is let go however the test ends.
class LockedWhilePlaying {
  public:
    explicit LockedWhilePlaying(const std::function<void()>& player)
        : fd_(::open("stats.txt", O_RDWR | O_CLOEXEC)) {
        held_ = ::flock(fd_, LOCK_EX) == 0;
        LOCK_WAIT_LIMIT_NS = fiveword_test::PATIENT_LOCK_WAIT_NS;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fd_);
            ::setpgid(0, 0);
            player();
            std::_Exit(0);
        }
    }
    ~LockedWhilePlaying() {
        ::close(fd_);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    LockedWhilePlaying(const LockedWhilePlaying&) = delete;
    LockedWhilePlaying& operator=(const LockedWhilePlaying&) = delete;
    bool held() const {
        return held_;
    }
    pid_t pid() const {
        return pid_;
    }
    void let_go() const {
        ::flock(fd_, LOCK_UN);
    }
    // The lock taken back, as the stopped player must have left it.
    bool take_again() const {
        return ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }

  private:
    int fd_ = -1;
    bool held_ = false;
    pid_t pid_ = -1;
};

// A stop that comes while the update waits for the lock takes effect only once the
// record is written and closed: the stopped player holds no lock.
TEST_F(Record, AStopDuringTheUpdateWaitsUntilTheRecordIsClosed) {
#ifdef FIVEWORD_UNDER_EMULATOR
    GTEST_SKIP() << "under the emulator a stop let go from the signal mask never stops";
#endif
    dir_.write_file("stats.txt", counter_block({1, 0, 0, 0, 0, 0, 0, 1}));
    LockedWhilePlaying player([] { update_stats(5); });
    ASSERT_TRUE(player.held());
    ASSERT_TRUE(sleeps_soon(player.pid())) << "the player never waited asleep for the lock";
    ASSERT_EQ(::kill(player.pid(), SIGTSTP), 0);
    player.let_go();
    const std::optional<int> stopped = wait_child(player.pid(), WUNTRACED);
    ASSERT_TRUE(stopped) << "the player neither stopped nor ended within the deadline";
    EXPECT_TRUE(WIFSTOPPED(*stopped)) << "the stop was lost";
    EXPECT_EQ(file(), counter_block({2, 0, 0, 0, 0, 1, 0, 1})) << "stopped before the write";
    EXPECT_TRUE(player.take_again()) << "the stopped player holds the lock";
    player.let_go();
    ::kill(player.pid(), SIGCONT);
    const std::optional<int> ended = wait_child(player.pid());
    ASSERT_TRUE(ended) << "the player hung after the continue";
    EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0);
}

// The lock wait's own timer wakes it, never ends the program: with SIGALRM at its default
// action the wait runs to its bound and the update returns. An alarm sent by someone else
// during the wait ends the wait and takes its effect: here the default one.
TEST_F(Record, TheLockWaitsTimerNeverEndsTheProgramButAnAlarmSentDoes) {
    dir_.write_file("stats.txt", counter_block({1, 0, 0, 0, 0, 0, 0, 1}));
    LockHolder holder(LOCK_EX, 0);
    ASSERT_TRUE(holder.held());
    LOCK_WAIT_LIMIT_NS = 600000000;
    EXPECT_EQ(in_child([] {
                  const auto start = Clock::now();
                  update_stats(5);
                  return seconds_since(start) >= 0.6 && STATS_PENDING[0] == 1 ? 0 : 1;
              }),
              "exited 0");
    LOCK_WAIT_LIMIT_NS = fiveword_test::PATIENT_LOCK_WAIT_NS;
#ifdef FIVEWORD_UNDER_EMULATOR
    GTEST_SKIP() << "under the emulator the call a program waits in is the host's own";
#endif
    const pid_t player = ::fork();
    if (player == 0) {
        update_stats(5);
        std::_Exit(0);
    }
    ASSERT_TRUE(sleeps_soon(player)) << "the player never waited asleep for the lock";
    ASSERT_EQ(::kill(player, SIGALRM), 0);
    const std::optional<int> ended = wait_child(player);
    ASSERT_TRUE(ended) << "the alarm sent did not end the wait";
    EXPECT_TRUE(WIFSIGNALED(*ended) && WTERMSIG(*ended) == SIGALRM);
    EXPECT_EQ(file(), counter_block({1, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(StopHold, BlocksTheStopSignalsAndTheReleaseRestoresTheMaskFoundBefore) {
    sigset_t found;
    ::sigprocmask(SIG_BLOCK, nullptr, &found);
    sigset_t before = found;
    sigaddset(&before, SIGTTOU);
    sigaddset(&before, SIGUSR1);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    sys_hold_stop_signals();
    sigset_t held;
    ::sigprocmask(SIG_BLOCK, nullptr, &held);
    sys_release_stop_signals();
    sigset_t after;
    ::sigprocmask(SIG_BLOCK, nullptr, &after);
    ::sigprocmask(SIG_SETMASK, &found, nullptr);
    for (const int signal : {SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1}) {
        SCOPED_TRACE(::strsignal(signal));
        EXPECT_TRUE(sigismember(&held, signal));
        EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal));
    }
    EXPECT_FALSE(sigismember(&after, SIGTSTP)) << "released";
    EXPECT_TRUE(sigismember(&after, SIGTTOU)) << "blocked before the hold, so still blocked";
}

// ---------------------------------------------------------------------------------------
// Counters at their largest

TEST_F(Record, CountersKeptInMemoryStopAtTheLargestCountToo) {
    std::ranges::copy(Block{MAX, 0, MAX, 0, 0, 0, 0, 0}, STATS_BUFFER);
    update_stats(2);
    EXPECT_EQ(std::to_array(STATS_BUFFER), (Block{MAX, 0, MAX, 0, 0, 0, 0, 0}));
}

} // namespace
