# Cross-compiling for one Debian architecture with Debian's cross toolchain
# (g++-<triplet>), the programs run under qemu-user-static. Included by the toolchain file
# of each architecture, which sets FIVEWORD_CROSS_TRIPLET, FIVEWORD_CROSS_PROCESSOR and
# FIVEWORD_CROSS_QEMU first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${FIVEWORD_CROSS_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${FIVEWORD_CROSS_TRIPLET})

set(CMAKE_C_COMPILER ${FIVEWORD_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${FIVEWORD_CROSS_TRIPLET}-g++)

# The target's C library and headers live under /usr/<triplet>; programs of the build
# machine (python3, the word-list generator) come from the build machine itself.
set(CMAKE_FIND_ROOT_PATH /usr/${FIVEWORD_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs are linked statically: the emulator of i386 never starts a second thread of
# a dynamically linked program (the unit tests' output capture has one).
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Every test program of the build runs under the emulator, which finds the target's
# dynamic loader and libraries under /usr/<triplet>.
set(CMAKE_CROSSCOMPILING_EMULATOR
  /usr/bin/qemu-${FIVEWORD_CROSS_QEMU}-static -L /usr/${FIVEWORD_CROSS_TRIPLET})
