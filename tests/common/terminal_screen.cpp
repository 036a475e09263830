/*
 * Wraps a libvterm terminal: bytes of program output go in through feed, and cells, text and the
 * current background are read back through the screen_cells helpers. The constructor turns on
 * UTF-8 and resets the screen before any input arrives.
 */
#include "terminal_screen.hpp"

#include "screen_cells.hpp"

#include <vterm.h>

namespace fiveword_test {

TerminalScreen::TerminalScreen(int rows, int cols)
    : rows_(rows), cols_(cols), vt_(vterm_new(rows, cols)), screen_(vterm_obtain_screen(vt_)),
      state_(vterm_obtain_state(vt_)) {
    vterm_set_utf8(vt_, 1);
    reset();
}

TerminalScreen::~TerminalScreen() {
    // The screen and state were obtained from vt_ and are released with it.
    vterm_free(vt_);
}

void TerminalScreen::reset() {
    vterm_screen_reset(screen_, 1);
}

// Each newline is sent as carriage return and line feed, as a terminal driver does on output;
// otherwise the next line would start in the column where the last ended.
void TerminalScreen::feed(std::string_view bytes) {
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t newline = bytes.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? bytes.size() : newline;
        vterm_input_write(vt_, bytes.data() + start, end - start);
        if (newline != std::string_view::npos) {
            vterm_input_write(vt_, "\r\n", 2);
        }
        start = end + 1;
    }
}

TerminalScreen::Cell TerminalScreen::cell(int row, int col) const {
    // Positions off the screen read as blank, so text_at may run past the right edge.
    if (row < 1 || row > rows_ || col < 1 || col > cols_) {
        return {U' ', -1};
    }
    const ShownCell shown = read_cell(screen_, row, col);
    return {shown.ch, shown.bg};
}

std::string TerminalScreen::text_at(int row, int col, int length) const {
    std::string out;
    for (int c = col; c < col + length; ++c) {
        append_utf8(out, cell(row, c).ch);
    }
    return out;
}

int TerminalScreen::pen_bg() const {
    return pen_background(state_);
}

} // namespace fiveword_test
