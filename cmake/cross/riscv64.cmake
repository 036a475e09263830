# Debian's riscv64: riscv64-linux-gnu.
set(FIVEWORD_CROSS_TRIPLET riscv64-linux-gnu)
set(FIVEWORD_CROSS_PROCESSOR riscv64)
set(FIVEWORD_CROSS_QEMU riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
