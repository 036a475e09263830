# The standalone program built against musl: the same g++ compiles the sources against
# musl's headers (and the compiler's own C++ headers, of which the program uses only the
# parts that need no library), and links them statically with musl's start files, its C
# library and the compiler's support library, without the C++ runtime library.
#
# fiveword_musl_program(TARGET SOURCE...) defines the executable TARGET.

set(FIVEWORD_MUSL_TRIPLET ${CMAKE_LIBRARY_ARCHITECTURE})
string(REGEX REPLACE "-gnu$" "-musl" FIVEWORD_MUSL_TRIPLET "${FIVEWORD_MUSL_TRIPLET}")
find_path(FIVEWORD_MUSL_INCLUDE_DIR NAMES features.h
  PATHS /usr/include/${FIVEWORD_MUSL_TRIPLET} NO_DEFAULT_PATH)
find_file(FIVEWORD_MUSL_LIBC NAMES libc.a
  PATHS /usr/lib/${FIVEWORD_MUSL_TRIPLET} NO_DEFAULT_PATH)
if(NOT FIVEWORD_MUSL_INCLUDE_DIR OR NOT FIVEWORD_MUSL_LIBC)
  message(FATAL_ERROR "musl's headers and static C library were not found under "
    "/usr/include/${FIVEWORD_MUSL_TRIPLET} and /usr/lib/${FIVEWORD_MUSL_TRIPLET}: "
    "install musl-tools (tools/install-deps.sh release), or configure with "
    "-DFIVEWORD_MUSL=OFF for a program linked against the system's C library")
endif()
get_filename_component(FIVEWORD_MUSL_LIB_DIR ${FIVEWORD_MUSL_LIBC} DIRECTORY)

function(fiveword_compiler_file out_var name)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${out_var} ${path} PARENT_SCOPE)
endfunction()
fiveword_compiler_file(FIVEWORD_GCC_INCLUDE_DIR include)
fiveword_compiler_file(FIVEWORD_CRTBEGIN crtbeginT.o)
fiveword_compiler_file(FIVEWORD_CRTEND crtend.o)
fiveword_compiler_file(FIVEWORD_LIBGCC libgcc.a)

# The C++ headers first (they include the C headers after themselves), then musl's, then
# the compiler's own (stddef.h, stdarg.h and the like), in the order of musl's compiler
# wrapper.
set(FIVEWORD_MUSL_COMPILE_OPTIONS -nostdinc -fno-pie)
foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
  if(dir MATCHES "/c\\+\\+/")
    list(APPEND FIVEWORD_MUSL_COMPILE_OPTIONS "SHELL:-isystem ${dir}")
  endif()
endforeach()
list(APPEND FIVEWORD_MUSL_COMPILE_OPTIONS
  "SHELL:-isystem ${FIVEWORD_MUSL_INCLUDE_DIR}" "SHELL:-isystem ${FIVEWORD_GCC_INCLUDE_DIR}"
  # The C++ headers were configured for glibc and ask for its version; musl is none.
  "-D__GLIBC_PREREQ(major,minor)=0")

function(fiveword_musl_program target)
  add_executable(${target} ${ARGN})
  target_compile_options(${target} PRIVATE ${FIVEWORD_MUSL_COMPILE_OPTIONS})
  # Start files before the objects, the libraries and the closing start files after them.
  target_link_options(${target} PRIVATE -static -no-pie -nostdlib -s
    ${FIVEWORD_MUSL_LIB_DIR}/crt1.o ${FIVEWORD_MUSL_LIB_DIR}/crti.o ${FIVEWORD_CRTBEGIN})
  target_link_libraries(${target} PRIVATE
    ${FIVEWORD_MUSL_LIBC} ${FIVEWORD_LIBGCC} ${FIVEWORD_CRTEND} ${FIVEWORD_MUSL_LIB_DIR}/crtn.o)
endfunction()
