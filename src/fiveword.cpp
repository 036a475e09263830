#include "fiveword.hpp"

namespace fiveword {

std::int64_t GAMESTATE = 0;

} // namespace fiveword
