# Debian's s390x: s390x-linux-gnu.
set(FIVEWORD_CROSS_TRIPLET s390x-linux-gnu)
set(FIVEWORD_CROSS_PROCESSOR s390x)
set(FIVEWORD_CROSS_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
