/*
 * Computes the expected key positions, row colours and key colours straight from the rules in the
 * header; key_after builds on row_colours.
 */
#include "game_rules.hpp"

namespace fiveword_test {

std::array<KeyPlace, 26> key_places() {
    std::array<KeyPlace, 26> places{};
    std::size_t next = 0;
    for (const KeyRow& row : KEYBOARD) {
        for (std::size_t i = 0; i < row.letters.size(); ++i) {
            places[next++] = {row.letters[i], row.row, row.first_col + static_cast<int>(i)};
        }
    }
    return places;
}

// Greens are settled first, so that they use up their letters before any yellow is given. For
// GEESE against THOSE the final S and E are green, no E is left over, and the two earlier E's turn
// grey.
RowColours row_colours(std::string_view row, std::string_view target) {
    RowColours colours{};
    std::array<int, 256> left{};
    for (std::size_t i = 0; i < 5; ++i) {
        if (row[i] == target[i]) {
            colours[i] = GREEN;
        } else {
            ++left[static_cast<unsigned char>(target[i])];
        }
    }
    for (std::size_t i = 0; i < 5; ++i) {
        if (colours[i] == GREEN) {
            continue;
        }
        int& unmatched = left[static_cast<unsigned char>(row[i])];
        colours[i] = unmatched > 0 ? YELLOW : GREY;
        unmatched -= unmatched > 0 ? 1 : 0;
    }
    return colours;
}

int key_after(int before, char letter, std::string_view row, std::string_view target) {
    const RowColours colours = row_colours(row, target);
    // A letter that is not in the row, or only grey there though the target holds it, keeps its
    // earlier colour.
    int shown = before;
    for (std::size_t i = 0; i < 5; ++i) {
        if (row[i] != letter) {
            continue;
        }
        if (target.find(letter) == std::string_view::npos) {
            return BLACK;
        }
        if (colours[i] == GREEN) {
            shown = GREEN;
        } else if (colours[i] == YELLOW && shown != GREEN) {
            shown = YELLOW;
        }
    }
    return shown;
}

} // namespace fiveword_test
