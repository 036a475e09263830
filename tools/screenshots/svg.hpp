// Pictures of a terminal screen as SVG: what the emulated terminal of a PtyProgram shows,
// cell by cell, with the xterm 256-colour palette.
#pragma once

#include "pty_harness.hpp"

#include <string>
#include <string_view>

namespace fiveword::pictures {

// The colour "#rrggbb" of a palette index of xterm's 256-colour palette (0 to 255).
std::string palette_colour(int index);

// The whole screen as an SVG document: one rectangle per run of cells with the same
// background, one text element per run of characters with the same foreground and
// attributes, each character at its cell. `title` becomes the picture's title.
std::string screen_svg(const e2e::PtyProgram& program, std::string_view title);

} // namespace fiveword::pictures
