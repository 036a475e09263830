// Shared helpers of the unit tests: capture of what reaches file descriptor 1, one record
// per write; a temporary working directory; the expected bytes of the drawing primitives;
// a fixture that starts every test from the reset game state.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fiveword_test {

// The bounds of the record's lock wait in the tests, as the build chose them: short where
// the lock stays held past it (the lock module of the unit tests is built with it), and
// long enough never to be reached where a test lets the lock go meanwhile.
inline constexpr std::uint64_t SHORT_LOCK_WAIT_NS =
    std::uint64_t{FIVEWORD_SHORT_LOCK_WAIT_MS} * 1000000;
inline constexpr std::uint64_t PATIENT_LOCK_WAIT_NS =
    std::uint64_t{FIVEWORD_PATIENT_LOCK_WAIT_MS} * 1000000;

// Redirects file descriptor 1 into a sequenced-packet socket for its lifetime, so that
// every write arrives as its own record; a reader thread drains it as it comes.
class OutputCapture {
  public:
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Restores file descriptor 1 and returns every write made meanwhile, in order.
    const std::vector<std::string>& stop();
    std::string text();

  private:
    int saved_stdout_ = -1;
    int reader_fd_ = -1;
    bool stopped_ = false;
    std::vector<std::string> writes_;
    std::thread reader_;
};

// A fresh temporary directory made the working directory for its lifetime.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const {
        return path_;
    }
    void write_file(const std::string& name, std::string_view bytes) const;
    std::string read_file(const std::string& name) const;
    bool exists(const std::string& name) const;

  private:
    std::string path_;
    std::string previous_;
};

// The expected bytes of the primitives, built independently of the program.
std::string cup(int row, int column);
std::string bg(int color);

// A table of n equal bytes, to compare a byte table of the game with.
template <std::size_t N> std::array<unsigned char, N> filled(unsigned char byte) {
    std::array<unsigned char, N> table;
    table.fill(byte);
    return table;
}

// Packs five letters into a target word (upper case, high bytes zero).
std::uint64_t packed(std::string_view letters);

// A counter block as file bytes.
std::string counter_block(const std::uint64_t (&counters)[8]);
// The counters of the block that the bytes begin with (zero where the bytes stop short).
std::array<std::uint64_t, 8> counters_of(const std::string& bytes);

// Every test starts from the reset state with an empty output buffer, in its own
// working directory without a statistics file.
class GameTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Types each byte through key handling.
    static void type(std::string_view keys);
    // Puts five letters into a board row, as typed.
    static void set_row(std::uint64_t row, std::string_view letters);
    static std::string row_letters(std::uint64_t row);
    static std::vector<int> row_colors(std::uint64_t row);

    TempDir dir_;
};

} // namespace fiveword_test
