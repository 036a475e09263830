// The word store: every allowed word is found in its board form, non-words are not, and
// counters map onto the answer list.
#include "support.hpp"

#include "word_manager.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace fiveword;
using fiveword_test::packed;

namespace {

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
        letter = static_cast<char>(letter - 32);
    }
    return packed(word + "   ");
}

std::string letters_of(std::uint64_t word) {
    return std::string(reinterpret_cast<const char*>(&word), 8);
}

TEST(WordStore, TheImageHoldsTheListsInOrder) {
    const std::vector<std::string> allowed = read_words("allowed.txt");
    const std::vector<std::string> answers = read_words("answers.txt");
    ASSERT_EQ(allowed.size(), WORDLIST.size());
    ASSERT_EQ(answers.size(), WORDLIST2.size());
    for (std::size_t i = 0; i < allowed.size(); ++i) {
        ASSERT_EQ(WORDLIST[i], packed(allowed[i])) << allowed[i];
    }
    for (std::size_t i = 0; i < answers.size(); ++i) {
        ASSERT_EQ(WORDLIST2[i], packed(answers[i])) << answers[i];
    }
    EXPECT_EQ(WORDS_END, WORDLIST.data() + 14855);
    EXPECT_EQ(letters_of(WORDLIST2[0]), std::string("aback\0\0\0", 8));
}

TEST(WordStore, IndexDelimitsEachFirstLetter) {
    const std::uint32_t starts[26] = {
        WORDLIST_A, WORDLIST_B, WORDLIST_C, WORDLIST_D, WORDLIST_E, WORDLIST_F, WORDLIST_G,
        WORDLIST_H, WORDLIST_I, WORDLIST_J, WORDLIST_K, WORDLIST_L, WORDLIST_M, WORDLIST_N,
        WORDLIST_O, WORDLIST_P, WORDLIST_Q, WORDLIST_R, WORDLIST_S, WORDLIST_T, WORDLIST_U,
        WORDLIST_V, WORDLIST_W, WORDLIST_X, WORDLIST_Y, WORDLIST_Z};
    EXPECT_EQ(WORD_JUMPTABLE[0], 0u);
    EXPECT_EQ(WORD_JUMPTABLE[26], 14855u);
    for (int letter = 0; letter < 26; ++letter) {
        EXPECT_EQ(starts[letter], WORD_JUMPTABLE[letter]);
        ASSERT_LT(WORD_JUMPTABLE[letter], WORD_JUMPTABLE[letter + 1]) << "empty bucket";
        for (std::uint32_t i = WORD_JUMPTABLE[letter]; i < WORD_JUMPTABLE[letter + 1]; ++i) {
            ASSERT_EQ(WORDLIST[i] & 0xFF, static_cast<std::uint64_t>('a' + letter));
        }
    }
}

TEST(WordStore, EveryAllowedWordIsFoundInItsBoardForm) {
    for (const std::string& word : read_words("allowed.txt")) {
        ASSERT_EQ(word_exists(board_row(word)), 1u) << word;
    }
    for (const char* edge : {"aahed", "azyms", "baaed", "zymic", "aback", "zonal"}) {
        EXPECT_EQ(word_exists(board_row(edge)), 1u) << edge;
    }
    EXPECT_EQ(word_exists(packed("ABACK   ")), 1u);
}

TEST(WordStore, NonWordsAreNotFoundWhateverTheirBucket) {
    const std::set<std::string> allowed = [] {
        const auto words = read_words("allowed.txt");
        return std::set<std::string>(words.begin(), words.end());
    }();
    const char* non_words[] = {"aaaaa", "abcde", "crnae", "eeeee", "qqqqq", "sssss",
                               "xxxxx", "xyzzy", "zzzzz", "zymiz", "baaaa", "mmmmm"};
    for (const char* word : non_words) {
        ASSERT_EQ(allowed.count(word), 0u) << word << " is in the list; pick another";
        EXPECT_EQ(word_exists(board_row(word)), 0u) << word;
    }
    // Bytes 5 to 7 play no part; the letters alone decide.
    EXPECT_EQ(word_exists(packed("CRANE") | 0x4141410000000000), 1u);
}

TEST(WordStore, CountersMapOntoTheAnswerList) {
    const struct {
        std::uint64_t counter;
        std::string target;
    } cases[] = {
        {0, std::string("ABACK\0\0\0", 8)},
        {2315, std::string("ABACK\0\0\0", 8)},
        {2315ULL * 1000003, std::string("ABACK\0\0\0", 8)},
        {2314, std::string("ZONAL\0\0\0", 8)},
        {2315ULL * 77 - 1, std::string("ZONAL\0\0\0", 8)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(letters_of(answer_word(reduce_counter(c.counter, NUMBER_OF_WORDS))), c.target)
            << c.counter;
    }
}

TEST(WordStore, ARandomTargetIsAnUpperCaseAnswer) {
    const std::vector<std::string> answers = read_words("answers.txt");
    for (int draw = 0; draw < 50; ++draw) {
        const std::uint64_t target = get_random_word();
        std::string letters = letters_of(target).substr(0, 5);
        EXPECT_EQ(target >> 40, 0u) << "bytes 5 to 7 zero";
        for (char& letter : letters) {
            ASSERT_TRUE(letter >= 'A' && letter <= 'Z');
            letter = static_cast<char>(letter + 32);
        }
        EXPECT_TRUE(std::binary_search(answers.begin(), answers.end(), letters)) << letters;
    }
    EXPECT_LT(random_quadword(NUMBER_OF_WORDS), NUMBER_OF_WORDS);
    EXPECT_LT(random_quadword(1), 1u);
}

} // namespace
