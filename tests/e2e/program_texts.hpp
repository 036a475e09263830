// What the program writes, as the end-to-end tests look for it, and the settings it runs
// with.
#pragma once

#include <string_view>
#include <termios.h>

namespace fiveword::e2e {

// What the program writes when it takes the terminal, and when it hands it back.
inline constexpr std::string_view ENTER_SEQUENCES = "\x1b[?1049h" // alternate screen
                                                    "\x1b[s"      // save the cursor
                                                    "\x1b[1;1H"   // top-left corner
                                                    "\x1b[?25l";  // hide the cursor
// Written as one text right after the enter sequences: white text on background 0.
inline constexpr std::string_view WHITE_ON_BLACK = "\x1b[38;5;15m\x1b[48;5;00m";
// Taking the terminal over again when it was never handed back (a stop the program could
// not see, a continue without a stop): still on the alternate screen, the cursor's saved
// place is left alone.
inline constexpr std::string_view RETAKE_SEQUENCES = "\x1b[1;1H"  // top-left corner
                                                     "\x1b[?25l"; // hide the cursor
inline constexpr std::string_view LEAVE_SEQUENCES = "\x1b[u"      // restore the cursor
                                                    "\x1b[?1049l" // normal screen
                                                    "\x1b[?25h";  // show the cursor
inline constexpr std::string_view CLEAR_SCREEN = "\x1b[2J";

// The last bytes of the game screen (the A key, then the frame's colour) and of both end
// screens.
inline constexpr std::string_view GAME_SCREEN_END = "A\x1b[48;5;00m";
inline constexpr std::string_view END_SCREEN_END = "any key to play again.";

inline constexpr std::string_view END_OF_INPUT_MESSAGE =
    "ERROR: SYS_READ_STDIN received 0 bytes, exiting.";
inline constexpr std::string_view READ_FAILED_MESSAGE = "ERROR: SYS_READ_STDIN failed, exiting.";

// Allowed words that are never the answer: six rows of them lose a game.
inline constexpr std::string_view LOSING_ROWS = "pally\nblowy\ndarns\nloran\nports\nchops\n";

// The settings the program uses while it runs, given those it found.
inline termios raw_mode_of(termios settings) {
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return settings;
}

} // namespace fiveword::e2e
