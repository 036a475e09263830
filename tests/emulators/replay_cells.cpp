// Tells what a terminal holds after the bytes of a log: each cell's character and the
// colours chosen for it, for the pixel checks of a real emulator, which can tell what is
// drawn but not what was meant to be.
//
//     replay_cells LOG ROWS COLUMNS
//
// Prints one line per cell, row by row: "ROW COLUMN CODEPOINT TEXT BACKGROUND" (counted
// from 1; the colours are palette indices, -1 for the terminal's default).
#include "screen_cells.hpp"

#include <vterm.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

void discard_output(const char*, size_t, void*) {}

void print_cells(VTermScreen* screen, int rows, int cols) {
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            const fiveword_test::ShownCell cell =
                fiveword_test::read_cell(screen, row + 1, col + 1);
            std::printf("%d %d %u %d %d\n", row + 1, col + 1, static_cast<unsigned>(cell.ch),
                        cell.fg, cell.bg);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: replay_cells LOG ROWS COLUMNS\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const int rows = std::atoi(argv[2]);
    const int cols = std::atoi(argv[3]);
    if (!in || rows <= 0 || cols <= 0) {
        std::cerr << "replay_cells: cannot read " << argv[1] << " or a bad size\n";
        return 2;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    VTerm* vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, discard_output, nullptr);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, bytes.data(), bytes.size());
    print_cells(screen, rows, cols);
    vterm_free(vt);
    return 0;
}
