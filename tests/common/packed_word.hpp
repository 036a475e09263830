// The bytes of a packed word as the format lays them out: the lowest-order byte first,
// whatever the order of the processor that runs the test.
#pragma once

#include <cstdint>
#include <string>

namespace fiveword_test {

inline std::string packed_bytes(std::uint64_t word) {
    std::string bytes;
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<char>(word >> (8 * i) & 0xFF));
    }
    return bytes;
}

} // namespace fiveword_test
