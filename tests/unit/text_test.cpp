// The output buffer and the shared text routines.
#include "support.hpp"

#include "packed_word.hpp"
#include "print_buff.hpp"
#include "syscalls.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace fiveword;
using fiveword_test::OutputCapture;

namespace {

// Looks at the whole array and not only up to the index, so bytes left over from an earlier,
// longer text are found too.
bool buffer_is_all_zero() {
    return std::all_of(std::begin(PRINT_BUFFER), std::end(PRINT_BUFFER),
                       [](char c) { return c == 0; });
}

TEST(OutputBuffer, AppendsInOrderAndFlushesInOneWriteLeavingItZero) {
    // Empties what an earlier test may have left in the shared buffer. It comes before the
    // capture, so its own write is not recorded.
    flush_buff();
    OutputCapture capture;
    print_buff("ab");
    print_buff("cde");
    EXPECT_EQ(PRINT_BUFFER_INDEX, 5u);
    // Building a string from the array stops at the first zero byte, so this also needs the byte
    // after the text to be zero.
    EXPECT_EQ(std::string(PRINT_BUFFER), "abcde");
    flush_buff();
    const auto& writes = capture.stop();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], "abcde");
    EXPECT_EQ(PRINT_BUFFER_INDEX, 0u);
    EXPECT_TRUE(buffer_is_all_zero());
}

TEST(OutputBuffer, EmptyTextChangesNothingAndEmptyFlushWritesZeroBytes) {
    flush_buff();
    OutputCapture capture;
    print_buff("");
    EXPECT_EQ(PRINT_BUFFER_INDEX, 0u);
    flush_buff();
    const auto& writes = capture.stop();
    ASSERT_EQ(writes.size(), 1u) << "one write of length zero";
    EXPECT_EQ(writes[0], "");
    EXPECT_EQ(PRINT_BUFFER_INDEX, 0u);
}

// 8000 and 500 bytes do not fit together, and 9000 do not fit even alone, so both ways of
// overflowing are met. Only the joined text is compared: how it is divided into writes is left
// open.
TEST(OutputBuffer, TextBeyondCapacityGoesOutWholeAndInOrderWithoutOverrun) {
    flush_buff();
    const std::string first(8000, 'a');
    const std::string second(500, 'b');
    const std::string huge(9000, 'c');
    OutputCapture capture;
    print_buff(first.c_str());
    print_buff(second.c_str());
    EXPECT_LT(PRINT_BUFFER_INDEX, PRINT_BUFFER_SIZE);
    print_buff(huge.c_str());
    flush_buff();
    EXPECT_EQ(capture.text(), first + second + huge);
    EXPECT_TRUE(buffer_is_all_zero());
}

TEST(OutputBuffer, FlushLeavesAllBytesZeroAfterTextsOfEveryLength) {
    flush_buff();
    // The lengths lie on both sides of 8 bytes, where clearing by whole words could miss a tail,
    // and go up to 8191, which must still be held without an early write.
    for (const std::uint64_t length : {1u, 7u, 8u, 9u, 570u, 4095u, 8000u, 8191u}) {
        const std::string text(length, 'x');
        OutputCapture capture;
        print_buff(text.c_str());
        ASSERT_EQ(PRINT_BUFFER_INDEX, length);
        flush_buff();
        EXPECT_EQ(capture.text(), text);
        EXPECT_EQ(PRINT_BUFFER_INDEX, 0u);
        EXPECT_TRUE(buffer_is_all_zero()) << "after " << length << " bytes";
    }
}

TEST(OutputBuffer, FlushAfterTheOverflowPathLeavesAllBytesZero) {
    flush_buff();
    const std::string first(8100, 'a');
    const std::string second(200, 'b');
    OutputCapture capture;
    print_buff(first.c_str());
    print_buff(second.c_str());
    // 8100 and 200 bytes do not fit together, so the first text is written out and the index
    // counts only the second: 200, not 8300.
    ASSERT_EQ(PRINT_BUFFER_INDEX, second.size()) << "the second text starts the buffer anew";
    flush_buff();
    EXPECT_EQ(capture.text(), first + second);
    EXPECT_TRUE(buffer_is_all_zero());
}

TEST(TextRoutines, StrlenCountsBytesBeforeTheZero) {
    const struct {
        const char* text;
        std::uint64_t length;
    } cases[] = {{"", 0}, {"a", 1}, {"\x1b[2J", 4}, {"═", 3}, {"ab\0cd", 2}};
    for (const auto& c : cases) {
        // The namespace is spelled out because the C library's strlen is visible here too and the
        // plain name could be ambiguous.
        EXPECT_EQ(fiveword::strlen(c.text), c.length) << c.text;
    }
}

TEST(TextRoutines, FillMemoryStoresTheValueCountTimesAndNoMore) {
    unsigned char bytes[64];
    std::memset(bytes, 'x', sizeof bytes);
    // The count is in words of 8 bytes: 6 words fill 48 bytes with spaces, and the other 16 must
    // still hold 'x'.
    sys_fill_memory(bytes, 6, 0x2020202020202020);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 48), std::string(48, ' '));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes) + 48, 16), std::string(16, 'x'));
    sys_fill_memory(bytes, 0, 0);
    EXPECT_EQ(bytes[0], ' ') << "a count of 0 stores nothing";
}

TEST(TextRoutines, FillMemoryRepeatsAnyValueOverLongAndOddCounts) {
    for (const std::uint64_t count : {1u, 15u, 16u, 17u, 37u, 1024u}) {
        // One word more than the count serves as a guard against a store past the end. The counts
        // around 16 and the odd 37 would show a fill in larger blocks that mishandles the
        // remainder.
        std::vector<std::uint64_t> words(count + 1, 0xEEEEEEEEEEEEEEEE);
        sys_fill_memory(words.data(), count, 0x0102030405060708);
        for (std::uint64_t i = 0; i < count; ++i) {
            ASSERT_EQ(words[i], 0x0102030405060708u) << "count " << count << ", word " << i;
        }
        EXPECT_EQ(words[count], 0xEEEEEEEEEEEEEEEEu) << "nothing past the count";
    }
}

TEST(TextRoutines, ItoaPacksDigitsMostSignificantFirst) {
    using namespace std::string_literals;
    // The first digit sits in the lowest byte: 42 gives '4', '2' and six zero bytes. The s suffix
    // keeps these zeros, which a plain C string would cut off. Eight digits just fill the word, so
    // 99999999 is the last number with a text and 100000000 gives zero.
    const struct {
        std::uint64_t number;
        std::string bytes;
    } cases[] = {
        {0, "0\0\0\0\0\0\0\0"s},
        {7, "7\0\0\0\0\0\0\0"s},
        {42, "42\0\0\0\0\0\0"s},
        {300, "300\0\0\0\0\0"s},
        {9999999, "9999999\0"s},
        {10000000, "10000000"s},
        {99999999, "99999999"s},
        // Past eight digits the word holds no text.
        {100000000, std::string(8, '\0')},
        {123456789, std::string(8, '\0')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fiveword_test::packed_bytes(itoa(c.number)), c.bytes) << c.number;
    }
}

} // namespace
