/*
 * Runs a program as the child of a new pseudo-terminal, keeps the bytes it prints there, and feeds
 * them to a libvterm screen that tests can query. The constructor forks, holds the child at one
 * pipe until the terminal and the emulator are set up, and learns through a second pipe whether
 * exec worked. After that nothing happens in the background: terminal output comes in only while a
 * waiting, sending or pipe-reading call goes through read_once(), so the screen and raw_ stand as
 * the last such call left them. output_ended_ marks the end of terminal output, and status_ is
 * filled once the child has been reaped. cleanup() releases whatever is held, for the destructor
 * as well as for a constructor that fails halfway.
 */
#include "pty_harness.hpp"

#include "screen_cells.hpp"

#include <vterm.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace fiveword::e2e {

namespace {

// The command that runs the program: nothing before it, or the emulator of the
// architecture it was built for, with the emulator's arguments.
std::vector<std::string> emulator_command() {
#ifdef FIVEWORD_E2E_EMULATOR
    // The macro may stand for several comma-separated strings; each becomes one argument in front
    // of the program's path.
    return {FIVEWORD_E2E_EMULATOR};
#else
    return {};
#endif
}

using Clock = std::chrono::steady_clock;

// Call it directly after the failing call: any library call in between may overwrite errno.
[[noreturn]] void fail_errno(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check also catches an error that shows only when the buffered bytes are
    // flushed.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// Milliseconds left until the deadline, rounded up, at least 0 and at most INT_MAX/2.
int ms_until(Clock::time_point deadline) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    // Rounding down would turn 0.4 ms into a timeout of 0, and the waiting loops would spin until
    // the deadline.
    auto ms = std::chrono::ceil<milliseconds>(left).count();
    // 2^30 ms is about 12 days. A longer wait is cut to fit the int that poll() takes, and the
    // callers' loops then ask again.
    return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

// What the child reports through the error pipe when it cannot start the program.
struct ChildFailure {
    int stage; // 1 gate, 2 chdir, 3 open stdin, 4 dup2 stdin, 5 exec, 6 dup2 stdout,
               // 7 the test's own step before exec
    int error;
};

// Must agree with the numbers passed to child_fail(). Stage 5 has no case of its own and is named
// by the default.
const char* stage_name(int stage) {
    switch (stage) {
    case 1:
        return "waiting to start";
    case 2:
        return "chdir to the working directory";
    case 3:
        return "opening the standard input file";
    case 4:
        return "dup2 of the standard input file";
    case 6:
        return "redirecting the standard output";
    case 7:
        return "the test's step before exec";
    default:
        return "exec";
    }
}

// Runs in the forked child. errno is taken first, before write() can change it, and a record this
// small goes into the pipe whole, so the parent never sees half of it. _exit() skips the exit
// handlers and stdio buffers copied from the test process, which exit() would run and flush a
// second time.
[[noreturn]] void child_fail(int fd, int stage) {
    ChildFailure f{stage, errno};
    ssize_t ignored = write(fd, &f, sizeof f);
    (void)ignored;
    _exit(127);
}

// Replies the emulated terminal would send (e.g. to status queries) are dropped.
void discard_output(const char*, size_t, void*) {}

struct Flag {
    tcflag_t bit;
    const char* name;
};

// A bit without an entry in these tables is not lost: diff_flags() reports it under "other bits
// changed".
const Flag IFLAGS[] = {{IGNBRK, "IGNBRK"}, {BRKINT, "BRKINT"},   {IGNPAR, "IGNPAR"},
                       {PARMRK, "PARMRK"}, {INPCK, "INPCK"},     {ISTRIP, "ISTRIP"},
                       {INLCR, "INLCR"},   {IGNCR, "IGNCR"},     {ICRNL, "ICRNL"},
                       {IUCLC, "IUCLC"},   {IXON, "IXON"},       {IXANY, "IXANY"},
                       {IXOFF, "IXOFF"},   {IMAXBEL, "IMAXBEL"}, {IUTF8, "IUTF8"}};
const Flag OFLAGS[] = {{OPOST, "OPOST"}, {OLCUC, "OLCUC"},   {ONLCR, "ONLCR"}, {OCRNL, "OCRNL"},
                       {ONOCR, "ONOCR"}, {ONLRET, "ONLRET"}, {OFILL, "OFILL"}, {OFDEL, "OFDEL"}};
const Flag CFLAGS[] = {{CSTOPB, "CSTOPB"},  {CREAD, "CREAD"}, {PARENB, "PARENB"},
                       {PARODD, "PARODD"},  {HUPCL, "HUPCL"}, {CLOCAL, "CLOCAL"},
                       {CRTSCTS, "CRTSCTS"}};
const Flag LFLAGS[] = {{ISIG, "ISIG"},       {ICANON, "ICANON"}, {ECHO, "ECHO"},
                       {ECHOE, "ECHOE"},     {ECHOK, "ECHOK"},   {ECHONL, "ECHONL"},
                       {NOFLSH, "NOFLSH"},   {TOSTOP, "TOSTOP"}, {ECHOCTL, "ECHOCTL"},
                       {ECHOPRT, "ECHOPRT"}, {ECHOKE, "ECHOKE"}, {FLUSHO, "FLUSHO"},
                       {PENDIN, "PENDIN"},   {IEXTEN, "IEXTEN"}, {EXTPROC, "EXTPROC"}};

std::string hex(unsigned long value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%lx", value);
    return buf;
}

// Appends one line for a flag field that differs, and nothing for an equal one. With the usual
// Linux values ICANON 0x2 and ECHO 0x8, expected 0xa against actual 0x0 gives "c_lflag: expected
// 0xa, got 0x0; cleared: ICANON ECHO".
template <std::size_t N>
void diff_flags(std::ostringstream& out, const char* field, tcflag_t expected, tcflag_t actual,
                const Flag (&names)[N]) {
    if (expected == actual) {
        return;
    }
    out << field << ": expected " << hex(expected) << ", got " << hex(actual);
    tcflag_t changed = expected ^ actual;
    std::string set;
    std::string cleared;
    for (const Flag& f : names) {
        if ((changed & f.bit) == f.bit) {
            ((actual & f.bit) ? set : cleared) += std::string(" ") + f.name;
            // Named bits are taken out one by one, so what remains after the loop is exactly the
            // part no table entry covers.
            changed &= ~f.bit;
        }
    }
    if (!set.empty()) {
        out << "; set:" << set;
    }
    if (!cleared.empty()) {
        out << "; cleared:" << cleared;
    }
    if (changed != 0) {
        out << "; other bits changed: " << hex(changed);
    }
    out << "\n";
}

// Searches by value because the V... indexes are numbered differently on different architectures.
// An index without a name comes out as a number, such as "c_cc[20]".
std::string cc_name(std::size_t i) {
    struct Name {
        std::size_t index;
        const char* name;
    };
    static const Name names[] = {
        {VINTR, "VINTR"},       {VQUIT, "VQUIT"},       {VERASE, "VERASE"},   {VKILL, "VKILL"},
        {VEOF, "VEOF"},         {VTIME, "VTIME"},       {VMIN, "VMIN"},       {VSWTC, "VSWTC"},
        {VSTART, "VSTART"},     {VSTOP, "VSTOP"},       {VSUSP, "VSUSP"},     {VEOL, "VEOL"},
        {VREPRINT, "VREPRINT"}, {VDISCARD, "VDISCARD"}, {VWERASE, "VWERASE"}, {VLNEXT, "VLNEXT"},
        {VEOL2, "VEOL2"}};
    for (const Name& n : names) {
        if (n.index == i) {
            return n.name;
        }
    }
    return "c_cc[" + std::to_string(i) + "]";
}

} // namespace

// ---- ExitStatus -----------------------------------------------------------------------

bool ExitStatus::exited() const {
    return WIFEXITED(raw);
}

int ExitStatus::exit_code() const {
    // -1 cannot be mistaken for a real exit status, which lies between 0 and 255.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

bool ExitStatus::signalled() const {
    return WIFSIGNALED(raw);
}

int ExitStatus::signal() const {
    return WIFSIGNALED(raw) ? WTERMSIG(raw) : -1;
}

std::string ExitStatus::describe() const {
    if (exited()) {
        return "exited with status " + std::to_string(exit_code());
    }
    if (signalled()) {
        return "killed by signal " + std::to_string(signal()) + " (" + strsignal(signal()) + ")";
    }
    return "wait status " + hex(static_cast<unsigned>(raw));
}

// ---- PtyProgram: start and end --------------------------------------------------------

PtyProgram::PtyProgram(PtyOptions options) {
    // With both set, the branch further down would take the content and silently ignore the path.
    if (options.stdin_content && options.stdin_path) {
        throw std::invalid_argument("give stdin_content or stdin_path, not both");
    }
    if (options.rows == 0 || options.cols == 0) {
        throw std::invalid_argument("the terminal needs at least one row and one column");
    }
    // Set before the try block, because cleanup() reads keep_dir_ if anything in it throws.
    keep_dir_ = options.keep_dir;
    rows_ = options.rows;
    cols_ = options.cols;

    // -1 means "not open". Each end closed or handed over below is set back to -1 at once, so that
    // close_pipes() cannot close a number that has since been given to another file.
    int gate[2] = {-1, -1};
    int report[2] = {-1, -1};
    int broken[2] = {-1, -1}; // the pipe of StdoutTarget::BrokenPipe
    auto close_pipes = [&] {
        for (int* fd : {&gate[0], &gate[1], &report[0], &report[1], &broken[0], &broken[1]}) {
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        }
    };

    // The destructor does not run for a constructor that throws, so the handler at the end of this
    // block has to release the pipes, the child, the terminal and the directory itself.
    try {
        // The directories and files.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fiveword-e2e-XXXXXX";
        // mkdtemp() replaces the X's in place, so it needs a writable, NUL-terminated copy.
        std::vector<char> templ(pattern.begin(), pattern.end());
        templ.push_back('\0');
        if (mkdtemp(templ.data()) == nullptr) {
            fail_errno("mkdtemp " + pattern);
        }
        // Recorded as soon as the directory exists, so that cleanup() removes it whatever fails
        // next.
        base_dir_ = templ.data();
        work_dir_ = base_dir_ + "/work";
        if (mkdir(work_dir_.c_str(), 0700) != 0) {
            fail_errno("mkdir " + work_dir_);
        }
        if (options.stats_txt) {
            write_file(work_dir_ + "/stats.txt", *options.stats_txt);
        }
        for (const auto& [name, bytes] : options.files) {
            write_file(work_dir_ + "/" + name, bytes);
        }
        // Runs last, in the parent and before the fork, so it finds stats.txt and the other files
        // in place and can still change them.
        if (options.prepare) {
            options.prepare(work_dir_);
        }
        std::string stdin_file;
        if (options.stdin_content) {
            // Kept beside the working directory rather than in it, so the program does not meet an
            // extra file there.
            stdin_file = base_dir_ + "/stdin";
            write_file(stdin_file, *options.stdin_content);
        } else if (options.stdin_path) {
            stdin_file = *options.stdin_path;
        }

        // Everything the child needs, prepared before fork.
        std::vector<std::string> argv_strings = emulator_command();
        argv_strings.push_back(options.program);
        argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
        // These pointers lead into argv_strings, which must not grow or change from here until
        // execve(). The same holds for envp and env_strings below.
        std::vector<char*> argv;
        for (std::string& s : argv_strings) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);

        std::vector<std::pair<std::string, std::string>> overrides = options.env;
        // A TERM inherited from the test run is replaced too, so results do not depend on the
        // terminal the tests are started from.
        if (std::none_of(overrides.begin(), overrides.end(),
                         [](const auto& kv) { return kv.first == "TERM"; })) {
            overrides.emplace_back("TERM", "xterm-256color");
        }
        std::vector<std::string> env_strings;
        for (char** e = environ; e && *e; ++e) {
            std::string_view entry(*e);
            // "TERM=dumb" has the key "TERM". Inherited entries with an overridden name are left
            // out, since with two entries of one name it would be unclear which the program reads.
            std::string_view key = entry.substr(0, entry.find('='));
            if (std::none_of(overrides.begin(), overrides.end(),
                             [&](const auto& kv) { return kv.first == key; })) {
                env_strings.emplace_back(entry);
            }
        }
        for (const auto& [key, value] : overrides) {
            env_strings.push_back(key + "=" + value);
        }
        std::vector<char*> envp;
        for (std::string& s : env_strings) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);

        // O_CLOEXEC is what signals success: a working execve() closes the child's end of the
        // report pipe, and the parent then reads 0 bytes instead of a ChildFailure.
        if (pipe2(gate, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
            fail_errno("pipe2");
        }
        const StdoutTarget stdout_target = options.stdout_target;
        if (stdout_target == StdoutTarget::BrokenPipe || stdout_target == StdoutTarget::Pipe) {
            if (pipe2(broken, O_CLOEXEC) != 0) {
                fail_errno("pipe2");
            }
            if (stdout_target == StdoutTarget::BrokenPipe) {
                // With the read end gone before the fork, the pipe has no reader at all, so even
                // the program's first write to standard output fails.
                close(broken[0]);
            } else {
                // The object now owns this end and closes it in close_stdout(); the reset below
                // keeps close_pipes() from closing it as well.
                stdout_fd_ = broken[0];
            }
            broken[0] = -1;
        }
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal : options.blocked_signals) {
            sigaddset(&blocked, signal);
        }

        winsize ws{};
        ws.ws_row = options.rows;
        ws.ws_col = options.cols;
        // A null pointer leaves the new terminal with the system's default settings.
        const termios* termp = options.initial_settings ? &*options.initial_settings : nullptr;
        // The child gets the terminal as its controlling terminal and as standard input, output
        // and error. The redirections below replace only input or output; standard error stays on
        // the terminal.
        pid_ = forkpty(&master_fd_, nullptr, termp, &ws);
        if (pid_ < 0) {
            fail_errno("forkpty");
        }
        if (pid_ == 0) {
            // The child: wait until the parent has read the terminal's settings, then
            // start the program. Only async-signal-safe calls from here on.
            close(gate[1]);
            close(report[0]);
            char go = 0;
            ssize_t n;
            do {
                n = read(gate[0], &go, 1);
            } while (n < 0 && errno == EINTR);
            // 0 bytes means the parent failed and closed its end without a word. The child can see
            // that only because it closed its own copy of gate[1] first.
            if (n != 1) {
                child_fail(report[1], 1);
            }
            if (chdir(work_dir_.c_str()) != 0) {
                child_fail(report[1], 2);
            }
            if (!stdin_file.empty()) {
                int fd = open(stdin_file.c_str(), O_RDONLY);
                if (fd < 0) {
                    child_fail(report[1], 3);
                }
                if (dup2(fd, STDIN_FILENO) < 0) {
                    child_fail(report[1], 4);
                }
                close(fd);
            }
            if (stdout_target == StdoutTarget::BrokenPipe || stdout_target == StdoutTarget::Pipe) {
                // An ignored signal stays ignored across exec. If the test runner ignores SIGPIPE,
                // the program would otherwise get EPIPE where it would normally be killed.
                signal(SIGPIPE, SIG_DFL);
                if (dup2(broken[1], STDOUT_FILENO) < 0) {
                    child_fail(report[1], 6);
                }
            } else if (stdout_target == StdoutTarget::Closed) {
                // Descriptor 1 is now free, so the next file opened in this process takes that
                // number.
                close(STDOUT_FILENO);
            }
            // The signals that dump core end the program without leaving files behind.
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            // The signal mask survives exec, so the program starts with these signals already
            // blocked.
            sigprocmask(SIG_BLOCK, &blocked, nullptr);
            // This runs in the forked child, so the function must keep to async-signal-safe calls
            // too. If it returns false, the errno it leaves is what the parent reports.
            if (options.before_exec && !options.before_exec()) {
                child_fail(report[1], 7);
            }
            // execve() does not search PATH, and a relative path would be looked up from the
            // working directory entered above. It returns only on failure.
            execve(argv[0], argv.data(), envp.data());
            child_fail(report[1], 5);
        }

        // The parent.
        close(gate[0]);
        gate[0] = -1;
        close(report[1]);
        report[1] = -1;
        // While the parent held a write end, reading stdout_fd_ would never come to an end, even
        // after the program had exited.
        if (broken[1] >= 0) {
            close(broken[1]);
            broken[1] = -1;
        }
        // Otherwise a program started later would inherit the master side and keep this terminal
        // open after hang_up().
        if (fcntl(master_fd_, F_SETFD, FD_CLOEXEC) != 0) {
            fail_errno("fcntl FD_CLOEXEC");
        }
        // poll() is asked before each read and write, but the descriptor must also never block, or
        // a call could outlast its deadline.
        int fl = fcntl(master_fd_, F_GETFL);
        if (fl < 0 || fcntl(master_fd_, F_SETFL, fl | O_NONBLOCK) != 0) {
            fail_errno("fcntl O_NONBLOCK");
        }
        // The child is still held at the gate, so these are the settings before the program could
        // touch them. On Linux the master side gives the settings of the terminal itself.
        if (tcgetattr(master_fd_, &settings_at_start_) != 0) {
            fail_errno("tcgetattr on the master side");
        }

        vt_ = vterm_new(rows_, cols_);
        if (vt_ == nullptr) {
            throw std::runtime_error("vterm_new failed");
        }
        vterm_set_utf8(vt_, 1);
        vterm_output_set_callback(vt_, discard_output, nullptr);
        screen_ = vterm_obtain_screen(vt_);
        state_ = vterm_obtain_state(vt_);
        // Without this libvterm keeps no second buffer, and a program's alternate screen would
        // overwrite the normal one.
        vterm_screen_enable_altscreen(screen_, 1);
        // libvterm keeps the pointer to this table and the user pointer, so the table is static
        // and the object must stay at the same address while vt_ lives.
        static const VTermScreenCallbacks callbacks = [] {
            VTermScreenCallbacks cb{};
            cb.settermprop = [](VTermProp prop, VTermValue* value, void* user) -> int {
                auto* self = static_cast<PtyProgram*>(user);
                if (prop == VTERM_PROP_CURSORVISIBLE) {
                    self->cursor_visible_ = value->boolean != 0;
                } else if (prop == VTERM_PROP_ALTSCREEN) {
                    self->alt_screen_ = value->boolean != 0;
                }
                // 1 accepts the change; on 0 libvterm would not store the new value.
                return 1;
            };
            return cb;
        }();
        vterm_screen_set_callbacks(screen_, &callbacks, this);
        if (options.default_text || options.default_background) {
            VTermColor text{};
            VTermColor background{};
            // Both current defaults are read first, so a test that gives only one colour keeps
            // libvterm's own for the other.
            vterm_state_get_default_colors(state_, &text, &background);
            if (options.default_text) {
                vterm_color_rgb(&text, options.default_text->r, options.default_text->g,
                                options.default_text->b);
            }
            if (options.default_background) {
                vterm_color_rgb(&background, options.default_background->r,
                                options.default_background->g, options.default_background->b);
            }
            vterm_state_set_default_colors(state_, &text, &background);
        }
        // Must come after the callbacks are set: the reset reports the cursor as visible through
        // them, which sets cursor_visible_.
        vterm_screen_reset(screen_, 1);

        // Let the child go, and learn whether the program started.
        char go = 1;
        if (write(gate[1], &go, 1) != 1) {
            fail_errno("releasing the child");
        }
        close(gate[1]);
        gate[1] = -1;
        ChildFailure failure{};
        ssize_t n;
        do {
            // Blocks until exec closes the child's end or a failure record arrives. Under an
            // emulator, 0 bytes shows only that the emulator itself was started.
            n = read(report[0], &failure, sizeof failure);
        } while (n < 0 && errno == EINTR);
        close(report[0]);
        report[0] = -1;
        if (n == static_cast<ssize_t>(sizeof failure)) {
            // The child is already on its way out through _exit(), so this wait is short, and it
            // leaves cleanup() nothing to kill.
            reap_blocking();
            throw std::runtime_error(std::string("cannot start ") + options.program + ": " +
                                     stage_name(failure.stage) + ": " +
                                     std::strerror(failure.error));
        }
    } catch (...) {
        close_pipes();
        cleanup();
        throw;
    }
}

PtyProgram::~PtyProgram() {
    cleanup();
}

void PtyProgram::cleanup() {
    if (pid_ > 0 && !status_) {
        // Only for a child not yet reaped, since afterwards its number may belong to another
        // process. SIGKILL also ends a program that is stopped or blocks other signals.
        kill(pid_, SIGKILL);
        reap_blocking();
    }
    if (master_fd_ >= 0) {
        close(master_fd_);
        master_fd_ = -1;
    }
    close_stdout();
    if (vt_ != nullptr) {
        vterm_free(vt_);
        vt_ = nullptr;
        screen_ = nullptr;
        state_ = nullptr;
    }
    if (!base_dir_.empty() && !keep_dir_) {
        // The error_code form does not throw on a file system error, which matters because the
        // destructor comes through here.
        std::error_code ec;
        std::filesystem::remove_all(base_dir_, ec);
        base_dir_.clear();
    }
}

// Has no timeout, so use it only for a child that has been killed or has reported that it is
// exiting.
void PtyProgram::reap_blocking() {
    int st = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &st, 0);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
        status_ = ExitStatus{st};
    }
}

// ---- reading --------------------------------------------------------------------------

void PtyProgram::feed(const char* data, std::size_t n) {
    // A read may stop in the middle of an escape sequence; libvterm's parser keeps its state
    // between calls, so the pieces need not be joined here.
    raw_.append(data, n);
    vterm_input_write(vt_, data, n);
}

// Takes in at most one chunk of up to 4096 bytes. True means new output was fed; false may mean a
// timeout, an interruption, held reading or the end, so callers look at output_ended_ and their
// own deadline.
bool PtyProgram::read_once(int wait_ms) {
    if (output_ended_) {
        return false;
    }
    if (reading_held_) {
        // Sleeps the full time so that callers' loops do not spin, and leaves the output in the
        // terminal's queue, where unread_output() can count it.
        poll(nullptr, 0, wait_ms);
        return false;
    }
    pollfd p{master_fd_, POLLIN, 0};
    int r = poll(&p, 1, wait_ms);
    if (r <= 0) {
        return false; // timed out, or interrupted: the caller checks its deadline
    }
    char buf[4096];
    ssize_t n = read(master_fd_, buf, sizeof buf);
    if (n > 0) {
        feed(buf, static_cast<std::size_t>(n));
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return false;
    }
    // EIO: every copy of the slave side is closed and all output has been read.
    output_ended_ = true;
    return false;
}

// Checks the condition at once and then only after new output, so it suits conditions that follow
// from output. For files or settings, which change silently, use poll_for().
bool PtyProgram::pump(const std::function<bool()>& done, Clock::time_point deadline) {
    if (done()) {
        return true;
    }
    while (!output_ended_ && Clock::now() < deadline) {
        if (read_once(ms_until(deadline)) && done()) {
            return true;
        }
    }
    // read_once() returns false when it finds the end, so a condition on output_ended_, as in
    // wait_exit(), is first seen true here.
    return done();
}

bool PtyProgram::wait_for(const std::function<bool(const PtyProgram&)>& predicate,
                          milliseconds timeout) {
    return pump([&] { return predicate(*this); }, Clock::now() + timeout);
}

bool PtyProgram::poll_for(const std::function<bool(const PtyProgram&)>& predicate,
                          milliseconds timeout, milliseconds interval) {
    // Unlike pump(), this goes on after the output has ended and asks again after every interval,
    // with or without output. The deadline is tested after the predicate, so there is one last
    // check when time runs out.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (predicate(*this)) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        // An interval of 0 is raised to 1 ms, which keeps the loop from spinning.
        const auto next = std::min(Clock::now() + std::max(interval, milliseconds{1}), deadline);
        if (output_ended_) {
            poll(nullptr, 0, ms_until(next));
        } else {
            read_once(ms_until(next));
        }
    }
}

bool PtyProgram::wait_for_text(int row, int col, std::string_view text, milliseconds timeout) {
    // Cells needed: one per code point.
    int length = 0;
    for (unsigned char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "═" is E2 95 90,
        // and only E2 adds to the length.
        length += (c & 0xC0) != 0x80;
    }
    // The last cell needed is col + length - 1: on 80 columns, five characters fit from column 76
    // but not from 77.
    if (row < 1 || row > rows_ || col < 1 || col + length - 1 > cols_) {
        throw std::out_of_range("wait_for_text: text does not fit on the screen there");
    }
    return wait_for([&](const PtyProgram& p) { return p.text_at(row, col, length) == text; },
                    timeout);
}

bool PtyProgram::wait_first_screen(milliseconds timeout) {
    // Looks at row 1 only. The rows below may still be on their way, so a test that needs the
    // whole screen has to wait further.
    return wait_for([](const PtyProgram& p) { return p.row_text(1) == FIRST_SCREEN_TEXT; },
                    timeout);
}

// The silence is counted from the call and starts again with each chunk: with quiet at 300 ms and
// output after 200 ms, it returns after 500 ms at the earliest. The end of output counts as quiet.
bool PtyProgram::wait_quiet(milliseconds quiet, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    auto last_output = Clock::now();
    while (!output_ended_) {
        const auto now = Clock::now();
        if (now - last_output >= quiet) {
            return true;
        }
        if (now >= deadline) {
            return false;
        }
        if (read_once(ms_until(std::min(last_output + quiet, deadline)))) {
            last_output = Clock::now();
        }
    }
    return true;
}

std::optional<ExitStatus> PtyProgram::wait_exit(milliseconds timeout) {
    if (status_) {
        return status_;
    }
    const auto deadline = Clock::now() + timeout;
    // Output is read to its end first, because a program stuck writing to a full terminal could
    // not exit. The result is empty if the terminal is still open at the deadline, be it held by
    // the program or by a child of it, and also while reading is held.
    if (!pump([&] { return output_ended_; }, deadline)) {
        return std::nullopt;
    }
    // The terminal is closed; the program is exiting or has exited. Wait for it with a
    // pidfd where the kernel has them, else poll waitpid().
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    while (!status_) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = ExitStatus{st};
            break;
        }
        // For instance ECHILD, when there is no such child left to wait for; the status then stays
        // empty.
        if (r < 0 && errno != EINTR) {
            break;
        }
        if (Clock::now() >= deadline) {
            break;
        }
        if (pidfd >= 0) {
            // A pidfd becomes readable when the process ends, so this wakes at once instead of at
            // the next nap.
            pollfd p{pidfd, POLLIN, 0};
            poll(&p, 1, ms_until(deadline));
        } else {
            timespec nap{0, 2'000'000};
            nanosleep(&nap, nullptr);
        }
    }
    if (pidfd >= 0) {
        close(pidfd);
    }
    return status_;
}

void PtyProgram::hang_up() {
    // Closing the master side hangs up the terminal, for which the kernel sends SIGHUP. Output not
    // yet read is lost, while raw_ and the screen keep what had arrived. send() throws from now
    // on.
    if (master_fd_ >= 0) {
        close(master_fd_);
        master_fd_ = -1;
    }
    output_ended_ = true;
}

// ---- writing --------------------------------------------------------------------------

void PtyProgram::send(std::string_view bytes, milliseconds timeout) {
    if (master_fd_ < 0) {
        throw std::runtime_error("send: the terminal has been hung up");
    }
    const auto deadline = Clock::now() + timeout;
    // Output is read while input is being written. Otherwise the program could block on a full
    // output queue, stop reading its input, and leave both sides waiting for each other.
    while (!bytes.empty()) {
        if (Clock::now() >= deadline) {
            throw std::runtime_error("send: the terminal took no input within the timeout");
        }
        pollfd p{master_fd_, POLLOUT, 0};
        // With reading held, asking for POLLIN would make poll() return at once again and again
        // for output nobody takes.
        if (!output_ended_ && !reading_held_) {
            p.events |= POLLIN;
        }
        int r = poll(&p, 1, ms_until(deadline));
        if (r <= 0) {
            continue;
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            read_once(0);
        }
        if (p.revents & POLLOUT) {
            ssize_t n = write(master_fd_, bytes.data(), bytes.size());
            if (n > 0) {
                // The terminal may accept only part of the bytes; the rest goes out on the next
                // round.
                bytes.remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                fail_errno("send: write to the terminal");
            }
        } else if (output_ended_) {
            throw std::runtime_error("send: the program's terminal is closed");
        }
    }
}

// ---- the screen -----------------------------------------------------------------------

void PtyProgram::check_on_screen(int row, int col, const char* what) const {
    if (row < 1 || row > rows_ || col < 1 || col > cols_) {
        throw std::out_of_range(std::string(what) + " (" + std::to_string(row) + ", " +
                                std::to_string(col) + ") is outside the screen");
    }
}

Cell PtyProgram::cell(int row, int col) const {
    check_on_screen(row, col, "cell");
    const fiveword_test::ShownCell shown = fiveword_test::read_cell(screen_, row, col);
    Cell out;
    out.ch = shown.ch;
    out.bg = shown.bg;
    out.fg = shown.fg;
    out.blink = shown.blink;
    const fiveword_test::CellColours colours = fiveword_test::shown_colours(screen_, row, col);
    out.fg_rgb = Rgb{colours.fg[0], colours.fg[1], colours.fg[2]};
    out.bg_rgb = Rgb{colours.bg[0], colours.bg[1], colours.bg[2]};
    // Only the RGB pair is swapped, so that it gives the colours as seen. fg and bg stay as
    // read_cell() returned them.
    if (shown.reverse) {
        std::swap(out.fg_rgb, out.bg_rgb);
    }
    return out;
}

std::string PtyProgram::text_at(int row, int col, int length) const {
    std::string out;
    // text_at(2, 5, 5) reads columns 5 to 9. Each cell is checked as it is reached, so running
    // over the right edge throws instead of shortening the text.
    for (int c = col; c < col + length; ++c) {
        check_on_screen(row, c, "text_at");
        out += fiveword_test::cell_text(screen_, row, c);
    }
    return out;
}

std::string PtyProgram::row_text(int row) const {
    std::string text = text_at(row, 1, cols_);
    // On a blank row find_last_not_of() gives npos, and npos + 1 wraps to 0, so the whole row is
    // erased. Trailing spaces the program wrote are dropped as well.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string PtyProgram::screen_text(bool numbered) const {
    std::string out;
    for (int r = 1; r <= rows_; ++r) {
        if (numbered) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%3d|", r);
            out += buf;
        }
        out += row_text(r);
        out += '\n';
    }
    return out;
}

std::pair<int, int> PtyProgram::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(state_, &pos);
    // libvterm counts from 0, the tests from 1.
    return {pos.row + 1, pos.col + 1};
}

void PtyProgram::resize(unsigned short rows, unsigned short cols) {
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = cols;
    // The kernel tells the terminal's foreground processes with SIGWINCH. Output written before
    // the change but not yet read will be laid out at the new size.
    if (ioctl(master_fd_, TIOCSWINSZ, &ws) != 0) {
        fail_errno("TIOCSWINSZ");
    }
    vterm_set_size(vt_, rows, cols);
    rows_ = rows;
    cols_ = cols;
}

// ---- standard output through a pipe --------------------------------------------------

bool PtyProgram::read_stdout_until(const std::function<bool(const std::string&)>& done,
                                   milliseconds timeout) {
    // Serves the terminal along with the pipe, so that a program writing to both does not get
    // stuck on the one nobody reads.
    const auto deadline = Clock::now() + timeout;
    while (stdout_fd_ >= 0 && !done(stdout_bytes_) && Clock::now() < deadline) {
        pollfd fds[2] = {{stdout_fd_, POLLIN, 0}, {master_fd_, POLLIN, 0}};
        // Once the terminal has ended, only the pipe is polled: a hung-up master is always ready
        // and would turn the loop into a spin.
        if (poll(fds, output_ended_ ? 1 : 2, ms_until(deadline)) <= 0) {
            continue;
        }
        if (fds[1].revents != 0) {
            read_once(0);
        }
        if (fds[0].revents == 0) {
            continue;
        }
        char buf[4096];
        // This descriptor does blocking reads, so it is read only after poll() has reported
        // something. 0 bytes means that every write end is closed.
        const ssize_t n = read(stdout_fd_, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        stdout_bytes_.append(buf, static_cast<std::size_t>(n));
    }
    // Also judges what was collected earlier when there is no pipe, or no longer one.
    return done(stdout_bytes_);
}

void PtyProgram::close_stdout() {
    // Closing the read end while the program runs leaves its pipe without a reader, so its next
    // write fails. The bytes already collected stay.
    if (stdout_fd_ >= 0) {
        close(stdout_fd_);
        stdout_fd_ = -1;
    }
}

int PtyProgram::unread_output() const {
    int count = 0;
    // Counts bytes the program has written that read_once() has not yet taken. 0 can also mean
    // that the terminal is hung up or the query failed.
    if (master_fd_ < 0 || ioctl(master_fd_, FIONREAD, &count) != 0) {
        return 0;
    }
    return count;
}

std::optional<long> blocked_in_syscall(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string first;
    // The file begins with the system call's number only while the process is blocked in one.
    // "running" and "-1" fail the digits test and give no value. The numbers depend on the
    // architecture, so compare with the SYS_ constants.
    if (!(file >> first) || first.empty() || first.find_first_not_of("0123456789") != first.npos) {
        return std::nullopt;
    }
    return std::stol(first);
}

// ---- raw bytes, settings, files -------------------------------------------------------

std::string PtyProgram::raw_since(std::size_t from) const {
    // A start beyond the end gives an empty string, where substr() alone would throw.
    return from >= raw_.size() ? std::string() : raw_.substr(from);
}

std::optional<termios> PtyProgram::settings_now() const {
    termios t{};
    // Asks through the master side, so it still works after the program has exited and closed the
    // terminal, though not after hang_up().
    if (master_fd_ < 0 || tcgetattr(master_fd_, &t) != 0) {
        return std::nullopt;
    }
    return t;
}

std::optional<std::string> PtyProgram::read_file(const std::string& name) const {
    std::ifstream in(work_dir_ + "/" + name, std::ios::binary);
    // A missing file gives no value, an empty one an empty string, so tests can tell them apart.
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Shows only what has already been taken in; it reads nothing new, so calling it in a failure
// message does not change the state.
std::string PtyProgram::describe() const {
    std::ostringstream out;
    out << "program pid " << pid_ << ", output " << (output_ended_ ? "ended" : "open") << ", "
        << (status_ ? status_->describe() : std::string("not reaped")) << "\n";
    auto [crow, ccol] = cursor();
    out << (alt_screen_ ? "alternate" : "normal") << " screen, cursor "
        << (cursor_visible_ ? "visible" : "hidden") << " at row " << crow << " column " << ccol
        << "\n";
    out << "screen (" << rows_ << "x" << cols_ << "):\n" << screen_text(true);
    constexpr std::size_t tail = 600;
    std::size_t from = raw_.size() > tail ? raw_.size() - tail : 0;
    out << "raw output, " << raw_.size() << " bytes" << (from ? ", the last " : "")
        << (from ? std::to_string(tail) : std::string()) << ": " << escape(raw_since(from)) << "\n";
    return out.str();
}

std::string PtyProgram::escape(std::string_view bytes) {
    std::string out;
    // As plain char, a byte such as 0xe2 could be negative and print as \xffffffe2.
    for (unsigned char c : bytes) {
        switch (c) {
        case 0x1b:
            out += "\\e";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        // Doubled so that a backslash followed by n in the output cannot pass for a newline.
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c >= 0x20 && c < 0x7f) {
                out += static_cast<char>(c);
            } else {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            }
        }
    }
    return out;
}

// An empty result means no difference in any field compared here, which is how the tests use it.
// Each differing field or control character gets its own line.
std::string PtyProgram::settings_diff(const termios& expected, const termios& actual) {
    std::ostringstream out;
    diff_flags(out, "c_iflag", expected.c_iflag, actual.c_iflag, IFLAGS);
    diff_flags(out, "c_oflag", expected.c_oflag, actual.c_oflag, OFLAGS);
    diff_flags(out, "c_cflag", expected.c_cflag, actual.c_cflag, CFLAGS);
    diff_flags(out, "c_lflag", expected.c_lflag, actual.c_lflag, LFLAGS);
    if (expected.c_line != actual.c_line) {
        out << "c_line: expected " << int(expected.c_line) << ", got " << int(actual.c_line)
            << "\n";
    }
    for (std::size_t i = 0; i < NCCS; ++i) {
        if (expected.c_cc[i] != actual.c_cc[i]) {
            out << cc_name(i) << ": expected " << int(expected.c_cc[i]) << ", got "
                << int(actual.c_cc[i]) << "\n";
        }
    }
    // The values printed are speed_t codes, which need not equal the baud rate.
    if (cfgetispeed(&expected) != cfgetispeed(&actual)) {
        out << "input speed: expected " << cfgetispeed(&expected) << ", got "
            << cfgetispeed(&actual) << "\n";
    }
    if (cfgetospeed(&expected) != cfgetospeed(&actual)) {
        out << "output speed: expected " << cfgetospeed(&expected) << ", got "
            << cfgetospeed(&actual) << "\n";
    }
    return out.str();
}

termios PtyProgram::fresh_terminal_settings() {
    int master = -1;
    int slave = -1;
    // With null arguments the pair gets the system's defaults, the same starting point forkpty()
    // gives when no settings are passed.
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        fail_errno("openpty");
    }
    termios t{};
    int r = tcgetattr(slave, &t);
    // The two close() calls may overwrite errno, which fail_errno() needs for its message.
    int saved_errno = errno;
    close(slave);
    close(master);
    if (r != 0) {
        errno = saved_errno;
        fail_errno("tcgetattr on a new terminal");
    }
    return t;
}

std::string PtyProgram::utf8(char32_t ch) {
    std::string out;
    fiveword_test::append_utf8(out, ch);
    return out;
}

} // namespace fiveword::e2e
