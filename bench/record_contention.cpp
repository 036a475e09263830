// Many players finishing games on one record at once, through the real update code.
//
//   record_contention paired PLAYERS GAMES PAIRS [MS]
//     PAIRS paired runs, each the game's own lock wait then the same run serialised by a
//     plain blocking flock: the wall time and the processor time (user and system, of
//     every player) of each, their ratios, and the median ratios;
//     with MS, every record write slowed by MS milliseconds in both.
//   record_contention slowed PLAYERS GAMES MS
//     every record write slowed by MS milliseconds (a slow filesystem): games finished,
//     recorded, and told of at exit.
//
// Each run starts from an empty record in a fresh directory under the working directory;
// every player is a process of its own that plays GAMES games and then takes the exit's
// last try, and its exit status is the number of its games never recorded. A run fails
// when the record and the games told of do not add up to the games finished.
#include "stats_manager.hpp"
#include "syscalls.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<long> SLOWED_WRITE_MS{0};

} // namespace

// Every write at an offset that the module makes comes here, in place of the C library's.
extern "C" ssize_t pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
    if (const long ms = SLOWED_WRITE_MS.load(); ms > 0) {
        const timespec pause{ms / 1000, ms % 1000 * 1000000};
        ::nanosleep(&pause, nullptr);
    }
    return ::syscall(SYS_pwrite64, fd, buffer, count, offset);
}

namespace {

using Clock = std::chrono::steady_clock;

// The processor time of every child waited for so far, user and system, in seconds.
double children_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Outcome {
    double seconds = 0;
    double cpu_seconds = 0; // user and system time of every player
    std::uint64_t finished = 0;
    std::uint64_t recorded = 0;
    std::uint64_t told = 0;
};

// One player: its games, each one under a gate of a plain blocking flock when asked.
[[noreturn]] void play(int player, int games, bool blocking_gate) {
    const int gate = blocking_gate ? ::open("gate", O_RDWR | O_CLOEXEC) : -1;
    for (int g = 0; g < games; ++g) {
        if (gate >= 0) {
            ::flock(gate, LOCK_EX);
        }
        fiveword::update_stats(1 + static_cast<std::uint64_t>(player + g) % 7);
        if (gate >= 0) {
            ::flock(gate, LOCK_UN);
        }
    }
    fiveword::stats_record_pending_at_exit(true);
    std::_Exit(static_cast<int>(std::min<std::uint64_t>(fiveword::STATS_PENDING[0], 255)));
}

std::uint64_t recorded_total() {
    std::uint64_t total = 0;
    const int fd = ::open("stats.txt", O_RDONLY);
    if (fd < 0 || ::read(fd, &total, sizeof total) != sizeof total) {
        total = 0;
    }
    ::close(fd);
    return total;
}

Outcome run(int players, int games, bool blocking_gate, const std::string& directory) {
    const std::string make = "rm -rf '" + directory + "' && mkdir '" + directory + "' && : > '" +
                             directory + "/stats.txt' && : > '" + directory + "/gate'";
    if (std::system(make.c_str()) != 0 || ::chdir(directory.c_str()) != 0) {
        std::perror(directory.c_str());
        std::exit(2);
    }
    Outcome outcome;
    const double cpu_before = children_cpu_seconds();
    const auto start = Clock::now();
    std::vector<pid_t> pids;
    for (int p = 0; p < players; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            play(p, games, blocking_gate);
        }
        pids.push_back(pid);
    }
    for (const pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        outcome.told += WIFEXITED(status) ? static_cast<std::uint64_t>(WEXITSTATUS(status)) : 0;
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    outcome.cpu_seconds = children_cpu_seconds() - cpu_before;
    outcome.finished = static_cast<std::uint64_t>(players) * static_cast<std::uint64_t>(games);
    outcome.recorded = recorded_total();
    if (::chdir("..") != 0 || outcome.recorded + outcome.told != outcome.finished) {
        std::fprintf(stderr, "games lost untold: %llu finished, %llu recorded, %llu told\n",
                     static_cast<unsigned long long>(outcome.finished),
                     static_cast<unsigned long long>(outcome.recorded),
                     static_cast<unsigned long long>(outcome.told));
        std::exit(1);
    }
    return outcome;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int paired(int players, int games, int pairs, long ms) {
    SLOWED_WRITE_MS = ms;
    std::vector<double> ratios;
    std::vector<double> cpu_ratios;
    for (int i = 0; i < pairs; ++i) {
        const Outcome own = run(players, games, false, "contention-own");
        const Outcome blocking = run(players, games, true, "contention-blocking");
        ratios.push_back(own.seconds / blocking.seconds);
        cpu_ratios.push_back(own.cpu_seconds / blocking.cpu_seconds);
        std::printf("pair %d: own wait %.3f s, %.3f CPU-s (%llu recorded); blocking flock "
                    "%.3f s, %.3f CPU-s; ratio %.3f wall, %.3f CPU\n",
                    i + 1, own.seconds, own.cpu_seconds,
                    static_cast<unsigned long long>(own.recorded), blocking.seconds,
                    blocking.cpu_seconds, ratios.back(), cpu_ratios.back());
    }
    std::printf("%d players x %d games, writes slowed by %ld ms, %d pairs: median ratio %.3f "
                "wall, %.3f CPU (goal <= 1.2)\n",
                players, games, ms, pairs, median(ratios), median(cpu_ratios));
    return 0;
}

int slowed(int players, int games, long ms) {
    SLOWED_WRITE_MS = ms;
    const Outcome outcome = run(players, games, false, "contention-slowed");
    std::printf("%d players x %d games, every write slowed by %ld ms: %llu finished, %llu "
                "recorded, %llu told of at exit, %.1f s, %.2f CPU-s\n",
                players, games, ms, static_cast<unsigned long long>(outcome.finished),
                static_cast<unsigned long long>(outcome.recorded),
                static_cast<unsigned long long>(outcome.told), outcome.seconds,
                outcome.cpu_seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "paired") == 0) {
        return paired(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                      argc == 6 ? std::atol(argv[5]) : 0);
    }
    if (argc == 5 && std::strcmp(argv[1], "slowed") == 0) {
        return slowed(std::atoi(argv[2]), std::atoi(argv[3]), std::atol(argv[4]));
    }
    std::fprintf(stderr, "usage: %s paired PLAYERS GAMES PAIRS [MS] | slowed PLAYERS GAMES MS\n",
                 argv[0]);
    return 2;
}
