// The word store: every allowed word is found in its board form, non-words are not, and
// counters map onto the answer list.
#include "support.hpp"

#include "packed_word.hpp"
#include "word_manager.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace fiveword;
using fiveword_test::packed;

namespace {

// A file that cannot be opened gives an empty list, which the size checks of the tests below then
// report.
std::vector<std::string> read_words(const std::string& name) {
    std::ifstream file(std::string(FIVEWORD_WORDS_DIR) + "/" + name);
    std::vector<std::string> words;
    for (std::string line; std::getline(file, line);) {
        words.push_back(line);
    }
    return words;
}

// A board row: the letters in upper case followed by three spaces.
std::uint64_t board_row(std::string word) {
    for (char& letter : word) {
        // Upper and lower case letters lie 32 apart, so 'a' (97) becomes 'A' (65). Holds only for
        // lower case letters; any other byte would turn into something else.
        letter = static_cast<char>(letter - 32);
    }
    return packed(word + "   ");
}

TEST(WordStore, TheImageHoldsTheListsInOrder) {
    const std::vector<std::string> allowed = read_words("allowed.txt");
    const std::vector<std::string> answers = read_words("answers.txt");
    // The sizes must agree before the loops run, because positions in the files are used as
    // indexes into the arrays.
    ASSERT_EQ(allowed.size(), std::size(WORDLIST));
    ASSERT_EQ(answers.size(), std::size(WORDLIST2));
    for (std::size_t i = 0; i < allowed.size(); ++i) {
        ASSERT_EQ(WORDLIST[i], packed(allowed[i])) << allowed[i];
    }
    for (std::size_t i = 0; i < answers.size(); ++i) {
        ASSERT_EQ(WORDLIST2[i], packed(answers[i])) << answers[i];
    }
    EXPECT_EQ(WORDS_END, WORDLIST + ALLOWED_WORD_COUNT);
    // The explicit length of 8 keeps the three zero bytes. It shows the stored form: lower case
    // and padded with zeros, unlike a board row, which is upper case with spaces.
    EXPECT_EQ(fiveword_test::packed_bytes(WORDLIST2[0]), std::string("aback\0\0\0", 8));
}

// Each bucket mark is where the allowed list's words of that first letter begin.
TEST(WordStore, BucketMarksAreWhereEachFirstLetterBeginsInTheList) {
    const std::vector<std::string> allowed = read_words("allowed.txt");
    const std::uint32_t marks[26] = {
        WORDLIST_A, WORDLIST_B, WORDLIST_C, WORDLIST_D, WORDLIST_E, WORDLIST_F, WORDLIST_G,
        WORDLIST_H, WORDLIST_I, WORDLIST_J, WORDLIST_K, WORDLIST_L, WORDLIST_M, WORDLIST_N,
        WORDLIST_O, WORDLIST_P, WORDLIST_Q, WORDLIST_R, WORDLIST_S, WORDLIST_T, WORDLIST_U,
        WORDLIST_V, WORDLIST_W, WORDLIST_X, WORDLIST_Y, WORDLIST_Z};
    for (int letter = 0; letter < 26; ++letter) {
        const char first = static_cast<char>('a' + letter);
        const auto begins = std::find_if(allowed.begin(), allowed.end(),
                                         [first](const std::string& w) { return w[0] == first; });
        // Without this stop, a missing letter would give the list's size as its position, which
        // looks like a valid mark.
        ASSERT_NE(begins, allowed.end()) << "no word begins with " << first;
        const auto position = static_cast<std::uint32_t>(begins - allowed.begin());
        EXPECT_EQ(marks[letter], position) << first;
        EXPECT_EQ(WORD_JUMPTABLE[letter], position) << first;
    }
    // The 27th entry is one past the last word, so the words of Z end where the next entry says,
    // as for every other letter.
    EXPECT_EQ(WORD_JUMPTABLE[26], allowed.size());
}

TEST(WordStore, EveryAllowedWordIsFoundInItsBoardForm) {
    for (const std::string& word : read_words("allowed.txt")) {
        ASSERT_EQ(word_exists(board_row(word)), 1u) << word;
    }
    for (const char* edge : {"aahed", "azyms", "baaed", "zymic", "aback", "zonal"}) {
        EXPECT_EQ(word_exists(board_row(edge)), 1u) << edge;
    }
    // The board form written out by hand, so the test does not rest on board_row alone.
    EXPECT_EQ(word_exists(packed("ABACK   ")), 1u);
}

TEST(WordStore, NonWordsAreNotFoundWhateverTheirBucket) {
    // The lambda is called on the spot, so the set can be filled from one list and still be const.
    const std::set<std::string> allowed = [] {
        const auto words = read_words("allowed.txt");
        return std::set<std::string>(words.begin(), words.end());
    }();
    const char* non_words[] = {"aaaaa", "abcde", "crnae", "eeeee", "qqqqq", "sssss",
                               "xxxxx", "xyzzy", "zzzzz", "zymiz", "baaaa", "mmmmm"};
    for (const char* word : non_words) {
        // Guards the test data: a word that is in the list would make the check after it
        // meaningless.
        ASSERT_EQ(allowed.count(word), 0u) << word << " is in the list; pick another";
        EXPECT_EQ(word_exists(board_row(word)), 0u) << word;
    }
    // Bytes 5 to 7 play no part; the letters alone decide.
    EXPECT_EQ(word_exists(packed("CRANE") | 0x4141410000000000), 1u);
}

TEST(WordStore, EachAnswerPositionGivesThatAnswerInUpperCase) {
    const std::vector<std::string> answers = read_words("answers.txt");
    ASSERT_EQ(answers.size(), NUMBER_OF_WORDS);
    for (std::uint64_t position = 0; position < NUMBER_OF_WORDS; ++position) {
        std::string upper = answers[position];
        for (char& letter : upper) {
            letter = static_cast<char>(letter - 32);
        }
        // Here the padding is zero bytes, not the spaces of a board row.
        ASSERT_EQ(fiveword_test::packed_bytes(answer_word(position)), upper + std::string(3, '\0'))
            << upper;
    }
}

TEST(WordStore, ARandomTargetIsAnUpperCaseAnswer) {
    const std::vector<std::string> answers = read_words("answers.txt");
    std::set<std::uint64_t> drawn;
    for (int draw = 0; draw < 50; ++draw) {
        const std::uint64_t target = get_random_word();
        drawn.insert(target);
        std::string letters = fiveword_test::packed_bytes(target).substr(0, 5);
        // Five letters take 40 bits, so the shift leaves just the top three bytes.
        EXPECT_EQ(target >> 40, 0u) << "bytes 5 to 7 zero";
        for (char& letter : letters) {
            // Checked before the change to lower case, which is right only for 'A' to 'Z'.
            ASSERT_TRUE(letter >= 'A' && letter <= 'Z');
            letter = static_cast<char>(letter + 32);
        }
        // binary_search needs sorted input, so this relies on the answer list being in
        // alphabetical order.
        EXPECT_TRUE(std::binary_search(answers.begin(), answers.end(), letters)) << letters;
    }
    // The set keeps each target once, so a generator stuck on one word would leave a size of 1
    // after 50 draws.
    EXPECT_GT(drawn.size(), 1u) << "every draw reads the counter afresh";
    EXPECT_LT(random_quadword(NUMBER_OF_WORDS), NUMBER_OF_WORDS);
    // The limit itself is never drawn, so with a limit of 1 the only possible result is 0.
    EXPECT_LT(random_quadword(1), 1u);
}

} // namespace
