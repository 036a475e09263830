// A terminal screen in memory: bytes written by the program are fed to libvterm and read
// back cell by cell, as a person at the terminal sees them. A line feed also returns to
// column 1, as a terminal's usual output processing makes it. Rows and columns are counted
// from 1, like the terminal's own.
#pragma once

#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace fiveword_test {

class TerminalScreen {
  public:
    struct Cell {
        char32_t ch; // U' ' for an empty cell
        int bg;      // background palette index, -1 for the default background
    };

    TerminalScreen(int rows = 24, int cols = 80);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    void feed(std::string_view bytes);
    // Back to the blank screen of a terminal just opened.
    void reset();

    int rows() const {
        return rows_;
    }
    int cols() const {
        return cols_;
    }
    // The cell at (row, col); an empty cell outside the screen.
    Cell cell(int row, int col) const;
    // length cells of a row from col as UTF-8, untrimmed.
    std::string text_at(int row, int col, int length) const;
    // The background colour that text written next would take (-1 for the default).
    int pen_bg() const;

  private:
    int rows_;
    int cols_;
    VTerm* vt_;
    VTermScreen* screen_;
    VTermState* state_;
};

} // namespace fiveword_test
