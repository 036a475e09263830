# Debian's ppc64el: powerpc64le-linux-gnu.
set(FIVEWORD_CROSS_TRIPLET powerpc64le-linux-gnu)
set(FIVEWORD_CROSS_PROCESSOR ppc64le)
set(FIVEWORD_CROSS_QEMU ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake)
