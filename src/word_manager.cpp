#include "word_manager.hpp"

#include "fiveword.hpp"
#include "words_data.hpp"

namespace fiveword {

// ---------------------------------------------------------------------------------------
// Build-time checks of the lists

namespace {

constexpr std::uint64_t total(const std::uint32_t (&sizes)[26]) {
    std::uint64_t sum = 0;
    for (const std::uint32_t size : sizes) {
        sum += size;
    }
    return sum;
}

static_assert(total(BUCKET_SIZES) == ALLOWED_WORD_COUNT, "the bucket sizes add up");
static_assert(total(ANSWER_BUCKET_SIZES) == NUMBER_OF_WORDS, "the answers' letters add up");

constexpr bool is_word(const char* text) {
    for (int i = 0; i < 5; ++i) {
        if (text[i] < 'a' || text[i] > 'z') {
            return false;
        }
    }
    return text[5] == 0;
}

constexpr int compare(const char* left, const char* right) {
    for (int i = 0; i < 5; ++i) {
        if (left[i] != right[i]) {
            return left[i] < right[i] ? -1 : 1;
        }
    }
    return 0;
}

constexpr bool same(const char* left, const char* right) {
    return compare(left, right) == 0;
}

template <std::size_t N> constexpr bool all_words_ascending(const char* const (&list)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (!is_word(list[i]) || (i > 0 && compare(list[i - 1], list[i]) >= 0)) {
            return false;
        }
    }
    return true;
}

constexpr bool is_allowed(const char* word) {
    std::size_t low = 0;
    std::size_t high = std::size(words_data::ALLOWED);
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        const int order = compare(words_data::ALLOWED[middle], word);
        if (order == 0) {
            return true;
        }
        if (order < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return false;
}

constexpr bool answer_letters_match() {
    std::uint32_t counts[26] = {};
    for (const char* answer : words_data::ANSWERS) {
        ++counts[answer[0] - 'a'];
    }
    for (int letter = 0; letter < 26; ++letter) {
        if (counts[letter] != ANSWER_BUCKET_SIZES[letter]) {
            return false;
        }
    }
    return true;
}

constexpr bool answers_are_allowed_and_not_x() {
    for (const char* answer : words_data::ANSWERS) {
        if (answer[0] == 'x' || !is_allowed(answer)) {
            return false;
        }
    }
    return true;
}

constexpr std::uint64_t pack(const char* word) {
    std::uint64_t slot = 0;
    for (int i = 4; i >= 0; --i) {
        slot = slot << 8 | static_cast<unsigned char>(word[i]);
    }
    return slot;
}

template <std::size_t N>
constexpr std::array<std::uint64_t, N> slots(const char* const (&list)[N]) {
    std::array<std::uint64_t, N> result{};
    for (std::size_t i = 0; i < N; ++i) {
        result[i] = pack(list[i]);
    }
    return result;
}

constexpr std::array<std::uint32_t, 27> jump_table() {
    std::array<std::uint32_t, 27> table{};
    std::uint32_t position = 0;
    for (int letter = 0; letter < 26; ++letter) {
        table[letter] = position;
        while (position < std::size(words_data::ALLOWED) &&
               words_data::ALLOWED[position][0] == 'a' + letter) {
            ++position;
        }
    }
    table[26] = position;
    return table;
}

constexpr bool bucket_sizes_match(const std::array<std::uint32_t, 27>& table) {
    for (int letter = 0; letter < 26; ++letter) {
        if (table[letter + 1] - table[letter] != BUCKET_SIZES[letter]) {
            return false;
        }
    }
    return table[26] == ALLOWED_WORD_COUNT;
}

constexpr auto ALLOWED_TABLE = jump_table();

static_assert(std::size(words_data::ALLOWED) == ALLOWED_WORD_COUNT, "allowed word count");
static_assert(std::size(words_data::ANSWERS) == NUMBER_OF_WORDS, "answer count");
static_assert(all_words_ascending(words_data::ALLOWED), "allowed: a-z words, ascending");
static_assert(all_words_ascending(words_data::ANSWERS), "answers: a-z words, ascending");
static_assert(bucket_sizes_match(ALLOWED_TABLE), "allowed bucket sizes");
static_assert(same(words_data::ALLOWED[0], "aahed"), "first allowed word");
static_assert(same(words_data::ALLOWED[ALLOWED_WORD_COUNT - 1], "zymic"), "last allowed word");
static_assert(same(words_data::ALLOWED[ALLOWED_TABLE[1] - 1], "azyms"), "last word of a");
static_assert(same(words_data::ALLOWED[ALLOWED_TABLE[1]], "baaed"), "first word of b");
static_assert(same(words_data::ANSWERS[0], "aback"), "first answer");
static_assert(same(words_data::ANSWERS[NUMBER_OF_WORDS - 1], "zonal"), "last answer");
static_assert(answers_are_allowed_and_not_x(), "every answer allowed, none begins with x");
static_assert(answer_letters_match(), "answers of each first letter");
static_assert(pack("aback") == 0x6B63616261, "slot byte order: first letter lowest");

} // namespace

// ---------------------------------------------------------------------------------------
// The program image

constexpr std::array<std::uint64_t, ALLOWED_WORD_COUNT> WORDLIST = slots(words_data::ALLOWED);
constexpr const std::uint64_t* const WORDS_END = WORDLIST.data() + WORDLIST.size();
constexpr std::array<std::uint32_t, 27> WORD_JUMPTABLE = ALLOWED_TABLE;
constexpr std::array<std::uint64_t, NUMBER_OF_WORDS> WORDLIST2 = slots(words_data::ANSWERS);

constexpr std::uint32_t WORDLIST_A = WORD_JUMPTABLE[0], WORDLIST_B = WORD_JUMPTABLE[1],
                        WORDLIST_C = WORD_JUMPTABLE[2], WORDLIST_D = WORD_JUMPTABLE[3],
                        WORDLIST_E = WORD_JUMPTABLE[4], WORDLIST_F = WORD_JUMPTABLE[5],
                        WORDLIST_G = WORD_JUMPTABLE[6], WORDLIST_H = WORD_JUMPTABLE[7],
                        WORDLIST_I = WORD_JUMPTABLE[8], WORDLIST_J = WORD_JUMPTABLE[9],
                        WORDLIST_K = WORD_JUMPTABLE[10], WORDLIST_L = WORD_JUMPTABLE[11],
                        WORDLIST_M = WORD_JUMPTABLE[12], WORDLIST_N = WORD_JUMPTABLE[13],
                        WORDLIST_O = WORD_JUMPTABLE[14], WORDLIST_P = WORD_JUMPTABLE[15],
                        WORDLIST_Q = WORD_JUMPTABLE[16], WORDLIST_R = WORD_JUMPTABLE[17],
                        WORDLIST_S = WORD_JUMPTABLE[18], WORDLIST_T = WORD_JUMPTABLE[19],
                        WORDLIST_U = WORD_JUMPTABLE[20], WORDLIST_V = WORD_JUMPTABLE[21],
                        WORDLIST_W = WORD_JUMPTABLE[22], WORDLIST_X = WORD_JUMPTABLE[23],
                        WORDLIST_Y = WORD_JUMPTABLE[24], WORDLIST_Z = WORD_JUMPTABLE[25];

static_assert(WORDLIST_A == 0 && WORDS_END - WORDLIST.data() == ALLOWED_WORD_COUNT);

// ---------------------------------------------------------------------------------------
// Drawing a target

std::uint64_t read_tsc() {
    std::uint32_t low;
    std::uint32_t high;
    asm volatile("rdtsc" : "=a"(low), "=d"(high));
    return (static_cast<std::uint64_t>(high) << 32) + low;
}

std::uint64_t random_quadword(std::uint64_t bound) {
    return read_tsc() % bound;
}

// The answer at a position, in upper case with bytes 5 to 7 zero.
std::uint64_t answer_word(std::uint64_t position) {
    return WORDLIST2[position] - CASE_OFFSET;
}

std::uint64_t get_random_word() {
    return answer_word(random_quadword(NUMBER_OF_WORDS));
}

// ---------------------------------------------------------------------------------------
// Looking a row up: a linear scan of the bucket of its first letter.

std::uint64_t word_exists(std::uint64_t row_slot) {
    const std::uint64_t word = (row_slot + CASE_OFFSET) & WORD5BYTEMASK;
    const std::uint64_t bucket = (word & 0xFF) - 'a';
    const std::uint64_t* slot = WORDLIST.data() + WORD_JUMPTABLE[bucket];
    const std::uint64_t* const end = WORDLIST.data() + WORD_JUMPTABLE[bucket + 1];
    for (; slot != end; ++slot) {
        if (*slot == word) {
            return 1;
        }
    }
    return 0;
}

} // namespace fiveword
