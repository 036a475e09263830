# Debian's armhf: arm-linux-gnueabihf.
set(FIVEWORD_CROSS_TRIPLET arm-linux-gnueabihf)
set(FIVEWORD_CROSS_PROCESSOR armv7l)
set(FIVEWORD_CROSS_QEMU arm)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
