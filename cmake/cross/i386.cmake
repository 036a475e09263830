# Debian's i386: i686-linux-gnu.
set(FIVEWORD_CROSS_TRIPLET i686-linux-gnu)
set(FIVEWORD_CROSS_PROCESSOR i686)
set(FIVEWORD_CROSS_QEMU i386)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
