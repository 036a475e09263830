#include "svg.hpp"

#include <array>
#include <cstdio>
#include <stdexcept>

namespace fiveword::pictures {

namespace {

// Cell size and margin in pixels, font size, and the baseline within a cell. The font size makes a
// monospace advance of 0.6 em one cell wide, and the box-drawing characters (about 0.93 em above
// the baseline and 0.24 em below) one cell high.
constexpr double CELL_WIDTH = 10;
constexpr double CELL_HEIGHT = 19;
constexpr double MARGIN = 10;
constexpr double FONT_SIZE = 16.6;
constexpr double BASELINE = 15.4;

// Colours of the default background and foreground.
constexpr std::string_view DEFAULT_BACKGROUND = "#1e1e1e";
constexpr std::string_view DEFAULT_FOREGROUND = "#e5e5e5";

std::string hex_colour(int red, int green, int blue) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", red, green, blue);
    return text;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

double cell_x(int col) {
    return MARGIN + (col - 1) * CELL_WIDTH;
}

double cell_y(int row) {
    return MARGIN + (row - 1) * CELL_HEIGHT;
}

// One character, encoded in UTF-8 and made safe for an XML element.
void append_escaped(std::string& out, char32_t ch) {
    switch (ch) {
    case U'&':
        out += "&amp;";
        break;
    case U'<':
        out += "&lt;";
        break;
    case U'>':
        out += "&gt;";
        break;
    default:
        out += e2e::PtyProgram::utf8(ch);
    }
}

// UTF-8 text made safe for an XML element.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        if (ch == '&' || ch == '<' || ch == '>') {
            append_escaped(out, static_cast<char32_t>(ch));
        } else {
            out += ch;
        }
    }
    return out;
}

std::string background_fill(int bg) {
    if (bg == -1) {
        return std::string(DEFAULT_BACKGROUND);
    }
    if (bg < 0 || bg > 255) {
        throw std::runtime_error("a cell has a background that is not a palette colour");
    }
    return palette_colour(bg);
}

} // namespace

std::string palette_colour(int index) {
    static constexpr std::array<const char*, 16> SYSTEM = {
        "#000000", "#cd0000", "#00cd00", "#cdcd00", "#0000ee", "#cd00cd", "#00cdcd", "#e5e5e5",
        "#7f7f7f", "#ff0000", "#00ff00", "#ffff00", "#5c5cff", "#ff00ff", "#00ffff", "#ffffff"};
    if (index < 0 || index > 255) {
        throw std::out_of_range("palette index");
    }
    if (index < 16) {
        return SYSTEM[index];
    }
    if (index < 232) {
        static constexpr std::array<int, 6> LEVELS = {0, 95, 135, 175, 215, 255};
        const int cube = index - 16;
        return hex_colour(LEVELS[cube / 36], LEVELS[cube / 6 % 6], LEVELS[cube % 6]);
    }
    const int grey = 8 + 10 * (index - 232);
    return hex_colour(grey, grey, grey);
}

std::string screen_svg(const e2e::PtyProgram& program, std::string_view title) {
    const int rows = program.rows();
    const int cols = program.cols();
    const double width = 2 * MARGIN + cols * CELL_WIDTH;
    const double height = 2 * MARGIN + rows * CELL_HEIGHT;

    std::string out;
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" +
           number(height) + "\" viewBox=\"0 0 " + number(width) + " " + number(height) + "\">\n";
    out += "<title>" + escaped(title) + "</title>\n";
    out += "<style>\n"
           "text { font-family: 'DejaVu Sans Mono', 'Liberation Mono', Menlo, Consolas, "
           "monospace; font-size: " +
           number(FONT_SIZE) + "px; fill: " + std::string(DEFAULT_FOREGROUND) +
           "; white-space: pre; }\n"
           ".blink { animation: blink 1s step-end infinite; }\n"
           "@keyframes blink { 50% { opacity: 0; } }\n"
           "rect { shape-rendering: crispEdges; }\n"
           "</style>\n";
    out +=
        "<rect width=\"100%\" height=\"100%\" fill=\"" + std::string(DEFAULT_BACKGROUND) + "\"/>\n";

    // Backgrounds: runs of equal, non-default background in each row.
    for (int row = 1; row <= rows; ++row) {
        for (int col = 1; col <= cols;) {
            const int bg = program.bg_at(row, col);
            int end = col + 1;
            while (end <= cols && program.bg_at(row, end) == bg) {
                ++end;
            }
            if (bg != -1) {
                out += "<rect x=\"" + number(cell_x(col)) + "\" y=\"" + number(cell_y(row)) +
                       "\" width=\"" + number((end - col) * CELL_WIDTH) + "\" height=\"" +
                       number(CELL_HEIGHT) + "\" fill=\"" + background_fill(bg) + "\"/>\n";
            }
            col = end;
        }
    }

    // Characters: runs of cells with the same foreground and blink attribute, broken at
    // two or more blank cells; each character is placed at its own cell so that the grid holds
    // whatever the font's advance.
    const auto blank = [&](int row, int col) {
        const char32_t ch = program.char_at(row, col);
        return ch == U' ' || ch == 0;
    };
    for (int row = 1; row <= rows; ++row) {
        for (int col = 1; col <= cols;) {
            if (blank(row, col)) {
                ++col;
                continue;
            }
            const bool blink = program.blink_at(row, col);
            const int fg = program.cell(row, col).fg;
            int end = col + 1;
            while (end <= cols && program.blink_at(row, end) == blink &&
                   program.cell(row, end).fg == fg &&
                   !(blank(row, end) && (end == cols || blank(row, end + 1)))) {
                ++end;
            }
            std::string xs;
            std::string text;
            for (int c = col; c < end; ++c) {
                if (c != col) {
                    xs += ' ';
                }
                xs += number(cell_x(c));
                append_escaped(text, blank(row, c) ? U' ' : program.char_at(row, c));
            }
            out += "<text x=\"" + xs + "\" y=\"" + number(cell_y(row) + BASELINE) + "\"" +
                   (fg >= 0 ? " fill=\"" + palette_colour(fg) + "\"" : "") +
                   (blink ? " class=\"blink\"" : "") + ">" + text + "</text>\n";
            col = end;
        }
    }
    out += "</svg>\n";
    return out;
}

} // namespace fiveword::pictures
