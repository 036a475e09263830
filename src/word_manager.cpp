/*
 * Packs the two word lists into constant 8-byte slots at build time, and stops the build when
 * their counts, spelling, order or first letters disagree with the declared sizes. Each list macro
 * is expanded twice: as texts for the checks, then as slots for the program. The checked order
 * keeps the words of one first letter together, so a lookup scans a single bucket between two
 * neighbouring entries of the jump table. Drawing a target turns a counter reading into a position
 * in the answer list and returns that slot in upper case.
 */
#include "word_manager.hpp"

#include "cpu_counter.hpp"
#include "fiveword.hpp"
#include "words_data.hpp"

namespace fiveword {

// ---------------------------------------------------------------------------------------
// Build-time checks of the lists

namespace {

#define FIVEWORD_TEXT(word) word,
// Both arrays take their length from the list itself, so the count assertions below compare it
// with a separately declared number.
constexpr const char* ALLOWED[] = {FIVEWORD_ALLOWED_WORDS(FIVEWORD_TEXT)};
constexpr const char* ANSWERS[] = {FIVEWORD_ANSWER_WORDS(FIVEWORD_TEXT)};
#undef FIVEWORD_TEXT

constexpr uint64_t total(const uint32_t (&sizes)[26]) {
    uint64_t sum = 0;
    for (const uint32_t size : sizes) {
        sum += size;
    }
    return sum;
}

static_assert(total(BUCKET_SIZES) == ALLOWED_WORD_COUNT, "the bucket sizes add up");
static_assert(total(ANSWER_BUCKET_SIZES) == NUMBER_OF_WORDS, "the answers' letters add up");

// A text shorter than five letters stops at its terminator, which is below 'a', so index 5 is read
// only when it exists.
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

// Equal neighbours fail as well, so a list that passes holds no duplicates. Each word is tested by
// is_word before it is compared, and its predecessor passed on the turn before, so compare never
// runs off a short text.
template <size_t N> constexpr bool all_words_ascending(const char* const (&list)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (!is_word(list[i]) || (i > 0 && compare(list[i - 1], list[i]) >= 0)) {
            return false;
        }
    }
    return true;
}

// Binary search of the half-open range from low to high. It depends on ALLOWED being ascending,
// which is asserted separately below.
constexpr bool is_allowed(const char* word) {
    size_t low = 0;
    size_t high = count_of(ALLOWED);
    while (low < high) {
        const size_t middle = (low + high) / 2;
        const int order = compare(ALLOWED[middle], word);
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
    uint32_t counts[26] = {};
    for (const char* answer : ANSWERS) {
        // A first character outside a to z would index past the array, which a constant expression
        // does not permit, so the build would stop here.
        ++counts[answer[0] - 'a'];
    }
    for (int letter = 0; letter < 26; ++letter) {
        if (counts[letter] != ANSWER_BUCKET_SIZES[letter]) {
            return false;
        }
    }
    return true;
}

// Every answer has to be in the allowed list because word_exists searches that list alone and
// would report a missing one as unknown.
constexpr bool answers_are_allowed_and_not_x() {
    for (const char* answer : ANSWERS) {
        if (answer[0] == 'x' || !is_allowed(answer)) {
            return false;
        }
    }
    return true;
}

constexpr uint64_t pack(const char* word) {
    uint64_t slot = 0;
    // Starting from the last letter leaves the first in the lowest byte: "aback" is 61 62 61 63 6B
    // in hex and becomes 0x6B63616261. Bytes 5 to 7 stay zero, which lets slots be compared whole.
    for (int i = 4; i >= 0; --i) {
        slot = slot << 8 | static_cast<unsigned char>(word[i]);
    }
    return slot;
}

// One pass over the list, with position carried from letter to letter. A letter without words gets
// the same start as the next letter, hence an empty bucket. A word out of order would stop the
// pass early and leave entry 26 short of the list's end.
constexpr Table<uint32_t, 27> jump_table() {
    Table<uint32_t, 27> table{};
    uint32_t position = 0;
    for (int letter = 0; letter < 26; ++letter) {
        table.at[letter] = position;
        while (position < count_of(ALLOWED) && ALLOWED[position][0] == 'a' + letter) {
            ++position;
        }
    }
    table.at[26] = position;
    return table;
}

constexpr bool bucket_sizes_match(const uint32_t (&table)[27]) {
    for (int letter = 0; letter < 26; ++letter) {
        if (table[letter + 1] - table[letter] != BUCKET_SIZES[letter]) {
            return false;
        }
    }
    return table[26] == ALLOWED_WORD_COUNT;
}

constexpr auto ALLOWED_TABLE = jump_table();

static_assert(count_of(ALLOWED) == ALLOWED_WORD_COUNT, "allowed word count");
static_assert(count_of(ANSWERS) == NUMBER_OF_WORDS, "answer count");
static_assert(all_words_ascending(ALLOWED), "allowed: a-z words, ascending");
static_assert(all_words_ascending(ANSWERS), "answers: a-z words, ascending");
static_assert(answers_are_allowed_and_not_x(), "every answer allowed, none begins with x");
static_assert(answer_letters_match(), "answers of each first letter");
static_assert(pack("aback") == 0x6B63616261, "slot byte order: first letter lowest");

} // namespace

// ---------------------------------------------------------------------------------------
// The program image

#define FIVEWORD_SLOT(word) pack(word),
// The extern declarations in the header give these arrays external linkage, which constants at
// namespace scope otherwise lack. Too many words would not compile; too few would leave zero slots
// at the end, which the count assertions rule out.
constexpr uint64_t WORDLIST[ALLOWED_WORD_COUNT] = {FIVEWORD_ALLOWED_WORDS(FIVEWORD_SLOT)};
constexpr uint64_t WORDLIST2[NUMBER_OF_WORDS] = {FIVEWORD_ANSWER_WORDS(FIVEWORD_SLOT)};
#undef FIVEWORD_SLOT
constexpr const uint64_t* const WORDS_END = WORDLIST + ALLOWED_WORD_COUNT;

constexpr uint32_t WORDLIST_A = ALLOWED_TABLE.at[0], WORDLIST_B = ALLOWED_TABLE.at[1],
                   WORDLIST_C = ALLOWED_TABLE.at[2], WORDLIST_D = ALLOWED_TABLE.at[3],
                   WORDLIST_E = ALLOWED_TABLE.at[4], WORDLIST_F = ALLOWED_TABLE.at[5],
                   WORDLIST_G = ALLOWED_TABLE.at[6], WORDLIST_H = ALLOWED_TABLE.at[7],
                   WORDLIST_I = ALLOWED_TABLE.at[8], WORDLIST_J = ALLOWED_TABLE.at[9],
                   WORDLIST_K = ALLOWED_TABLE.at[10], WORDLIST_L = ALLOWED_TABLE.at[11],
                   WORDLIST_M = ALLOWED_TABLE.at[12], WORDLIST_N = ALLOWED_TABLE.at[13],
                   WORDLIST_O = ALLOWED_TABLE.at[14], WORDLIST_P = ALLOWED_TABLE.at[15],
                   WORDLIST_Q = ALLOWED_TABLE.at[16], WORDLIST_R = ALLOWED_TABLE.at[17],
                   WORDLIST_S = ALLOWED_TABLE.at[18], WORDLIST_T = ALLOWED_TABLE.at[19],
                   WORDLIST_U = ALLOWED_TABLE.at[20], WORDLIST_V = ALLOWED_TABLE.at[21],
                   WORDLIST_W = ALLOWED_TABLE.at[22], WORDLIST_X = ALLOWED_TABLE.at[23],
                   WORDLIST_Y = ALLOWED_TABLE.at[24], WORDLIST_Z = ALLOWED_TABLE.at[25];

// The buckets in turn, then the end of the list.
constexpr uint32_t WORD_JUMPTABLE[27] = {
    WORDLIST_A, WORDLIST_B, WORDLIST_C, WORDLIST_D, WORDLIST_E, WORDLIST_F,          WORDLIST_G,
    WORDLIST_H, WORDLIST_I, WORDLIST_J, WORDLIST_K, WORDLIST_L, WORDLIST_M,          WORDLIST_N,
    WORDLIST_O, WORDLIST_P, WORDLIST_Q, WORDLIST_R, WORDLIST_S, WORDLIST_T,          WORDLIST_U,
    WORDLIST_V, WORDLIST_W, WORDLIST_X, WORDLIST_Y, WORDLIST_Z, ALLOWED_TABLE.at[26]};

static_assert(bucket_sizes_match(WORD_JUMPTABLE), "allowed bucket sizes");
static_assert(WORDLIST_A == 0 && WORDS_END - WORDLIST == ALLOWED_WORD_COUNT);

// ---------------------------------------------------------------------------------------
// Drawing a target

uint64_t random_quadword(uint64_t bound) {
    // The result lies between 0 and bound - 1; bound must not be zero.
    return read_cpu_counter() % bound;
}

// The answer at a position, in upper case with bytes 5 to 7 zero.
uint64_t answer_word(uint64_t position) {
    // One subtraction changes all five letters, since each lower-case byte is large enough not to
    // borrow from its neighbour. The position must be below NUMBER_OF_WORDS; it is not checked
    // here.
    return WORDLIST2[position] - CASE_OFFSET;
}

uint64_t get_random_word() {
    return answer_word(random_quadword(NUMBER_OF_WORDS));
}

// ---------------------------------------------------------------------------------------
// Looking a row up: a linear scan of the bucket of its first letter.

uint64_t word_exists(uint64_t row_slot) {
    // List slots are lower case with zero upper bytes, and the comparison below takes in all eight
    // bytes, so the row's case is changed and anything beyond its letters masked off.
    const uint64_t word = (row_slot + CASE_OFFSET) & WORD5BYTEMASK;
    // The row must begin with a capital letter, as this indexes the table unchecked: 'C' becomes
    // 0x63, less 0x61 gives bucket 2.
    const uint64_t bucket = (word & 0xFF) - 'a';
    const uint64_t* slot = WORDLIST + WORD_JUMPTABLE[bucket];
    // Entry 26 serves as the end for 'z'. In an empty bucket both pointers are equal and the
    // answer is 0 at once.
    const uint64_t* const end = WORDLIST + WORD_JUMPTABLE[bucket + 1];
    for (; slot != end; ++slot) {
        if (*slot == word) {
            return 1;
        }
    }
    return 0;
}

} // namespace fiveword
