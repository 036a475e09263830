# Debian's arm64: aarch64-linux-gnu.
set(FIVEWORD_CROSS_TRIPLET aarch64-linux-gnu)
set(FIVEWORD_CROSS_PROCESSOR aarch64)
set(FIVEWORD_CROSS_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
