#include "fiveword.hpp"

namespace fiveword {

int64_t GAMESTATE = 0;

} // namespace fiveword
