// The entry point and the phase loop.
#pragma once

namespace fiveword {

[[noreturn]] void game();

} // namespace fiveword
