/*
 * Lets the unit tests drive the game through its key handling and inspect what it leaves in
 * memory, in files and on the standard output. The fixture's TempDir member exists before SetUp()
 * and goes after TearDown(), so the game works in the temporary directory for the whole test. A
 * capture swaps descriptor 1 for a socket that a second thread drains, and stop() ends it before
 * the records are read. Descriptor 1, the working directory and the game's globals belong to the
 * whole process, so two of these tests cannot run in it at once.
 */
#include "support.hpp"

#include "fiveword.hpp"
#include "input_manager.hpp"
#include "lock.hpp"
#include "print_buff.hpp"
#include "screen_manager.hpp"
#include "state_manager.hpp"
#include "stats_manager.hpp"
#include "syscalls.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fiveword_test {

namespace {
// Written by stop() itself: the record that ends a capture. A zero-length record and the
// end of the stream look alike on a sequenced-packet socket, so the end is marked.
constexpr std::string_view END_OF_CAPTURE = "\xff\xfe end of capture \xfe\xff";
} // namespace

OutputCapture::OutputCapture() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) {
        ADD_FAILURE() << "socketpair failed";
        return;
    }
    reader_fd_ = pair[0];
    // Text already buffered in stdout would otherwise be written into the capture later, as a
    // record of its own.
    std::fflush(stdout);
    saved_stdout_ = ::dup(1);
    ::dup2(pair[1], 1);
    ::close(pair[1]);
    // The socket holds a limited amount, so without a reader running alongside, a long output
    // would block the code under test in write().
    reader_ = std::thread([this] {
        std::vector<char> record(1 << 20);
        for (;;) {
            const ssize_t n = ::recv(reader_fd_, record.data(), record.size(), 0);
            if (n < 0) {
                return;
            }
            std::string text(record.data(), static_cast<std::size_t>(n));
            if (text == END_OF_CAPTURE) {
                return;
            }
            writes_.push_back(std::move(text));
        }
    });
}

const std::vector<std::string>& OutputCapture::stop() {
    if (!stopped_) {
        stopped_ = true;
        // Sent through descriptor 1 while that still leads to the socket, so the mark arrives
        // behind the captured writes. It makes the reader return, and after join() this thread can
        // read writes_ without a race.
        if (::write(1, END_OF_CAPTURE.data(), END_OF_CAPTURE.size()) < 0) {
            ADD_FAILURE() << "end-of-capture record not written";
        }
        ::dup2(saved_stdout_, 1);
        ::close(saved_stdout_);
        reader_.join();
        ::close(reader_fd_);
    }
    return writes_;
}

std::string OutputCapture::text() {
    std::string all;
    for (const std::string& write : stop()) {
        all += write;
    }
    return all;
}

OutputCapture::~OutputCapture() {
    stop();
}

TempDir::TempDir() {
    char pattern[] = "/tmp/fiveword-unit-XXXXXX";
    path_ = ::mkdtemp(pattern);
    char cwd[4096];
    previous_ = ::getcwd(cwd, sizeof cwd);
    if (::chdir(path_.c_str()) != 0) {
        ADD_FAILURE() << "chdir to " << path_ << " failed";
    }
}

TempDir::~TempDir() {
    if (::chdir(previous_.c_str()) != 0) {
        ADD_FAILURE() << "chdir back failed";
    }
    const std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "could not remove " << path_;
    }
}

void TempDir::write_file(const std::string& name, std::string_view bytes) const {
    std::ofstream file(path_ + "/" + name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::read_file(const std::string& name) const {
    // A missing file reads as an empty string, the same as an empty file; exists() tells them
    // apart.
    std::ifstream file(path_ + "/" + name, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

bool TempDir::exists(const std::string& name) const {
    struct stat status {};
    // lstat() looks at the name itself, so a symlink whose target is missing still counts as
    // existing.
    return ::lstat((path_ + "/" + name).c_str(), &status) == 0;
}

std::string cup(int row, int column) {
    char text[16];
    std::snprintf(text, sizeof text, "\x1b[%02d;%02dH", row, column);
    return text;
}

std::string bg(int color) {
    char text[16];
    std::snprintf(text, sizeof text, "\x1b[48;5;%02dm", color);
    return text;
}

std::uint64_t packed(std::string_view letters) {
    std::uint64_t word = 0;
    // Runs from the last letter to the first, so the first ends in the lowest byte: CRANE becomes
    // 0x454E415243.
    for (std::size_t i = letters.size(); i-- > 0;) {
        word = word << 8 | static_cast<unsigned char>(letters[i]);
    }
    return word;
}

std::string counter_block(const std::uint64_t (&counters)[8]) {
    std::string bytes;
    for (const std::uint64_t counter : counters) {
        for (int i = 0; i < 8; ++i) {
            // Lowest byte first whatever the machine's own order: 0x0102 becomes 02 01 and six
            // zero bytes.
            bytes.push_back(static_cast<char>(counter >> (8 * i) & 0xFF));
        }
    }
    return bytes;
}

std::array<std::uint64_t, 8> counters_of(const std::string& bytes) {
    std::array<std::uint64_t, 8> counters{};
    for (std::size_t i = 0; i < bytes.size() && i < 64; ++i) {
        // The byte is widened before the shift, which reaches 56 bits and would be too far for an
        // int.
        counters[i / 8] |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * (i % 8));
    }
    return counters;
}

void GameTest::SetUp() {
    fiveword::reset_gamestate();
    fiveword::flush_buff();
    std::ranges::fill(fiveword::STATS_BUFFER, 0);
    std::ranges::fill(fiveword::STATS_PENDING, 0);
    fiveword::STATS_UNKEPT = 0;
    // Also undoes a longer bound that an earlier test has set.
    fiveword::LOCK_WAIT_LIMIT_NS = SHORT_LOCK_WAIT_NS;
}

void GameTest::TearDown() {
    EXPECT_EQ(fiveword::PRINT_BUFFER_INDEX, 0u) << "a component left text in the buffer";
}

void GameTest::type(std::string_view keys) {
    for (const char key : keys) {
        fiveword::process_input_char(static_cast<unsigned char>(key));
    }
}

void GameTest::set_row(std::uint64_t row, std::string_view letters) {
    for (std::size_t i = 0; i < letters.size(); ++i) {
        // Writes just the given cells; the row's filler bytes and the current position stay as
        // they were.
        fiveword::TABLE_CHARACTERS[8 * row + i] = static_cast<unsigned char>(letters[i]);
    }
}

std::string GameTest::row_letters(std::uint64_t row) {
    return std::string(reinterpret_cast<const char*>(&fiveword::TABLE_CHARACTERS[8 * row]), 5);
}

std::vector<int> GameTest::row_colors(std::uint64_t row) {
    return {std::begin(fiveword::TABLE_COLORS) + 8 * row,
            std::begin(fiveword::TABLE_COLORS) + 8 * row + 5};
}

} // namespace fiveword_test
