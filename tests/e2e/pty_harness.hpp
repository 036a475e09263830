// End-to-end test harness: runs a program in a real pseudo-terminal and shows its
// output the way a person at a terminal would see it.
//
// A PtyProgram starts the program (normally the fiveword binary) with forkpty() in a
// fresh temporary working directory, writes keys to the terminal's master side, and
// feeds every byte the program prints to an emulated terminal (libvterm). Tests then
// look at the screen cell by cell (character, background colour, blink), at the
// cursor, at whether the alternate screen is active, at the raw bytes received, and
// at the terminal settings (termios) of the program's terminal.
//
// Waiting. Nothing here sleeps for a fixed time. Every wait_* call reads the master
// side with poll() until its condition holds or its timeout runs out (default 10 s,
// generous for a loaded CI machine), and returns as soon as the condition holds. The
// condition is checked once before reading anything and again after every chunk of
// output. While waiting, all output is read, so the program never blocks on a full
// terminal. The output ends when reading the master gives EIO (every copy of the
// terminal's slave side is closed, normally because the program has exited).
//
// Coordinates are counted from 1, like the terminal's own: row 1, column 1 is the
// top-left cell.
//
// Typical use:
//
//     PtyProgram p(PtyOptions{.program = FIVEWORD_BINARY});
//     ASSERT_TRUE(p.wait_first_screen()) << p.describe();
//     p.send("\x1b");
//     auto status = p.wait_exit();
//     ASSERT_TRUE(status) << p.describe();
//     EXPECT_EQ(status->exit_code(), 0);
//
// Setup failures (no pty, program not found, ...) throw std::runtime_error.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace fiveword::e2e {

using std::chrono::milliseconds;

// How long a wait lasts by default before giving up.
inline constexpr milliseconds DEFAULT_TIMEOUT{10000};

// The system call a process is blocked in (its number), or nothing when it is running or
// cannot be asked: for stopping the program at a chosen moment, such as the pause.
std::optional<long> blocked_in_syscall(pid_t pid);

// The first screen of the program (the statistics screen) shows this on row 1.
inline constexpr std::string_view FIRST_SCREEN_TEXT = "Press ESC to leave, or any key to play";

// Where the program's standard output goes; standard error stays the terminal.
enum class StdoutTarget {
    Terminal,   // the terminal (the default)
    BrokenPipe, // a pipe whose reading end is closed before the start: every write fails
                // with EPIPE; the program starts with SIGPIPE at its default action
    Closed,     // descriptor 1 is not open at all
    Pipe,       // a pipe whose reading end the test holds: read_stdout(), close_stdout()
};

// The bytes of a statistics file holding these eight counters (little-endian, 64-bit).
inline std::string counter_block(const std::uint64_t (&counters)[8]) {
    std::string bytes;
    for (const std::uint64_t counter : counters) {
        for (int i = 0; i < 8; ++i) {
            bytes.push_back(static_cast<char>(counter >> (8 * i) & 0xFF));
        }
    }
    return bytes;
}

// A colour as the emulated terminal shows it.
struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// How to start the program.
struct PtyOptions {
    // Path of the program to run, and its arguments (argv[1]...).
    std::string program;
    std::vector<std::string> args;

    // Size of the terminal.
    unsigned short rows = 24;
    unsigned short cols = 80;

    // Content (bytes) of stats.txt, written into the working directory before start.
    std::optional<std::string> stats_txt;
    // Further files (name relative to the working directory, bytes) written before start.
    std::vector<std::pair<std::string, std::string>> files;

    // Standard input from a file instead of the terminal: either these bytes (written
    // to a file outside the working directory) or an existing path such as /dev/null.
    // Standard output (unless stdout_target says otherwise) and standard error stay the
    // terminal. At most one of the two.
    std::optional<std::string> stdin_content;
    std::optional<std::string> stdin_path;

    // Terminal settings applied to the new terminal before the program starts; by
    // default the terminal keeps the settings forkpty() gave it.
    std::optional<termios> initial_settings;

    // Environment: the test's own, with these set or replaced. TERM defaults to
    // xterm-256color unless given here.
    std::vector<std::pair<std::string, std::string>> env;

    // Keep the temporary directory after the PtyProgram is destroyed (for debugging).
    bool keep_dir = false;

    // Where standard output goes.
    StdoutTarget stdout_target = StdoutTarget::Terminal;

    // Called before the program starts, once the files above are written, with the
    // working directory: to give files their owners and modes, make links, take locks.
    std::function<void(const std::string& work_dir)> prepare;
    // Called in the child just before exec, once the working directory and the standard
    // descriptors are set: to drop privileges or install a system-call filter. Only
    // system calls; false stops the start with an error.
    std::function<bool()> before_exec;

    // Signals blocked when the program starts, as a parent may leave them.
    std::vector<int> blocked_signals;

    // The emulated terminal's default pen, as a theme sets it: the text and background
    // colours of cells that no colour was chosen for. libvterm's own (light grey on
    // black) unless given.
    std::optional<Rgb> default_text;
    std::optional<Rgb> default_background;
};

// One cell of the screen as a person sees it.
struct Cell {
    char32_t ch = U' '; // the character (U' ' for an empty cell)
    int bg = -1;        // background palette index, or -1 for the default background
    int fg = -1;        // foreground palette index, or -1 for the default foreground
    bool blink = false;
    Rgb fg_rgb; // the colours shown: palette and default pen resolved, reverse
    Rgb bg_rgb; // video applied
};

// A wait status from waitpid(), with readable accessors.
struct ExitStatus {
    int raw = 0;

    bool exited() const;          // WIFEXITED
    int exit_code() const;        // WEXITSTATUS, or -1 when it did not exit normally
    bool signalled() const;       // WIFSIGNALED
    int signal() const;           // WTERMSIG, or -1 when it was not killed by a signal
    std::string describe() const; // e.g. "exited with status 1", "killed by signal 9"
};

class PtyProgram {
  public:
    explicit PtyProgram(PtyOptions options);
    ~PtyProgram();
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    // ---- input ---------------------------------------------------------------------

    // Writes bytes to the terminal, as typed keys. Output is read meanwhile, so a
    // program busy printing cannot block the write. Throws if the bytes cannot be
    // written within the timeout.
    void send(std::string_view bytes, milliseconds timeout = DEFAULT_TIMEOUT);

    // ---- waiting -------------------------------------------------------------------

    // Waits until the predicate holds. It sees this PtyProgram (screen, raw bytes, ...).
    // Returns whether it holds at the end (it may still hold once the output has ended).
    bool wait_for(const std::function<bool(const PtyProgram&)>& predicate,
                  milliseconds timeout = DEFAULT_TIMEOUT);

    // Waits until the screen shows text starting at (row, col).
    bool wait_for_text(int row, int col, std::string_view text,
                       milliseconds timeout = DEFAULT_TIMEOUT);

    // Like wait_for, but the predicate is also checked every `interval` while no output
    // comes, and after the output has ended: for conditions outside the output (terminal
    // settings, processes, files).
    bool poll_for(const std::function<bool(const PtyProgram&)>& predicate,
                  milliseconds timeout = DEFAULT_TIMEOUT, milliseconds interval = milliseconds{5});

    // Waits until the first screen has arrived: row 1 reads FIRST_SCREEN_TEXT. Keys
    // typed before then may reach the terminal before the program has turned echo off.
    bool wait_first_screen(milliseconds timeout = DEFAULT_TIMEOUT);

    // Waits until no output has come for `quiet`, or the output has ended. Only for
    // where the absence of output is itself the condition (e.g. the program has
    // finished drawing and waits for a key). False if output keeps coming until
    // `timeout` runs out.
    bool wait_quiet(milliseconds quiet, milliseconds timeout = DEFAULT_TIMEOUT);

    // Reads until the output ends (EIO on the master), then reaps the program.
    // Returns its wait status, or nothing if that did not happen within the timeout.
    std::optional<ExitStatus> wait_exit(milliseconds timeout = DEFAULT_TIMEOUT);

    // Closes the master side: the terminal hangs up (its session gets SIGHUP, reads on
    // the slave side end). The output counts as ended from then on; wait_exit() only
    // reaps the program, and the terminal can be neither written nor asked its settings.
    void hang_up();

    // A reader that has stopped reading: while held, the waits read nothing from the
    // terminal, so that the program's output fills it up and its writes have to wait;
    // they only wait out their time (and look at their conditions). Reading again goes on
    // with what the program wrote meanwhile.
    void hold_reading(bool held) {
        reading_held_ = held;
    }
    // The bytes the program has written that have not been read yet (at most what the
    // terminal's reading side holds, about 4 KiB).
    int unread_output() const;

    // Whether the output has ended (EIO seen), and whether the program has been reaped.
    bool output_ended() const {
        return output_ended_;
    }
    bool reaped() const {
        return status_.has_value();
    }
    pid_t pid() const {
        return pid_;
    }

    // ---- the screen ----------------------------------------------------------------

    int rows() const {
        return rows_;
    }
    int cols() const {
        return cols_;
    }

    // The cell at (row, col), counted from 1. Throws std::out_of_range outside the screen.
    Cell cell(int row, int col) const;
    char32_t char_at(int row, int col) const {
        return cell(row, col).ch;
    }
    int bg_at(int row, int col) const {
        return cell(row, col).bg;
    }
    bool blink_at(int row, int col) const {
        return cell(row, col).blink;
    }

    // The text of a row as UTF-8, with trailing blanks trimmed.
    std::string row_text(int row) const;
    // `length` cells of a row from `col` as UTF-8, untrimmed.
    std::string text_at(int row, int col, int length) const;
    // The whole screen, one row per line, trimmed; the rows are numbered when `numbered`.
    std::string screen_text(bool numbered = false) const;

    // Whether the alternate screen is active, and whether the cursor is shown.
    bool alt_screen() const {
        return alt_screen_;
    }
    bool cursor_visible() const {
        return cursor_visible_;
    }
    // The cursor position (row, col), counted from 1.
    std::pair<int, int> cursor() const;

    // ---- raw output ----------------------------------------------------------------

    // Every byte received so far, and the bytes from offset `from` on. Use
    // raw().size() as a mark before an action to get what the action printed.
    const std::string& raw() const {
        return raw_;
    }
    std::string raw_since(std::size_t from) const;

    // ---- terminal settings ---------------------------------------------------------

    // The settings of the program's terminal as found just before the program started
    // (after initial_settings was applied, if given).
    const termios& settings_at_start() const {
        return settings_at_start_;
    }
    // The terminal's settings now, read through the master side. Nothing if they
    // cannot be read.
    std::optional<termios> settings_now() const;

    // Changes the terminal size (the program gets SIGWINCH) and the emulated screen.
    void resize(unsigned short rows, unsigned short cols);

    // ---- standard output through a pipe (StdoutTarget::Pipe) -------------------------

    // Reads what the program wrote to the pipe until `done` holds for all of it, its
    // writing end is closed, or the timeout; returns whether `done` holds.
    bool read_stdout_until(const std::function<bool(const std::string&)>& done,
                           milliseconds timeout = DEFAULT_TIMEOUT);
    const std::string& stdout_bytes() const {
        return stdout_bytes_;
    }
    // The reader leaves: the pipe's reading end is closed.
    void close_stdout();

    // ---- files and diagnostics -----------------------------------------------------

    // The program's working directory. Removed at destruction unless keep_dir().
    const std::string& work_dir() const {
        return work_dir_;
    }
    void keep_dir() {
        keep_dir_ = true;
    }
    // Reads a file of the working directory (bytes); nothing if it cannot be read.
    std::optional<std::string> read_file(const std::string& name) const;

    // A readable account for failure messages: screen, cursor, modes, the last raw
    // bytes (escaped) and the exit status if known.
    std::string describe() const;

    // ---- helpers -------------------------------------------------------------------

    // Bytes made readable: printable ASCII as is, others as \xNN, ESC as \e.
    static std::string escape(std::string_view bytes);
    // The fields of two termios that differ, one per line ("" when equal): c_iflag,
    // c_oflag, c_cflag and c_lflag (with the differing bits), every c_cc entry, speeds.
    static std::string settings_diff(const termios& expected, const termios& actual);
    // The settings a new pseudo-terminal gets from the kernel, as a base for
    // PtyOptions::initial_settings.
    static termios fresh_terminal_settings();
    // UTF-8 encoding of one code point.
    static std::string utf8(char32_t ch);

  private:
    // Reads until `done` holds, the output ends, or the deadline; false on timeout.
    bool pump(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);
    // Reads what is available now (poll timeout `wait_ms`); false when nothing came.
    bool read_once(int wait_ms);
    void feed(const char* data, std::size_t n);
    void reap_blocking();
    void cleanup();
    // Throws std::out_of_range, naming what asked, when (row, col) is off the screen.
    void check_on_screen(int row, int col, const char* what) const;

    std::string work_dir_;
    std::string base_dir_;
    bool keep_dir_ = false;
    int master_fd_ = -1;
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    bool output_ended_ = false;
    bool reading_held_ = false;
    std::string raw_;
    termios settings_at_start_{};
    int stdout_fd_ = -1;
    std::string stdout_bytes_;

    int rows_ = 0;
    int cols_ = 0;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermState* state_ = nullptr;
    bool alt_screen_ = false;
    bool cursor_visible_ = true;
};

} // namespace fiveword::e2e
