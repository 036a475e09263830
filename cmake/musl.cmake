# The standalone program built against musl: the compiler at hand (g++ or clang++) compiles
# the sources against musl's headers and its own (stddef.h, stdarg.h and the like) and
# nothing else, in the order of musl's compiler wrapper, and links them statically with
# musl's start files, its C library and the compiler's support library. The program uses
# no C++ library header and nothing of the C++ runtime library, so none takes part.
#
# fiveword_musl_program(TARGET SOURCE...) defines the executable TARGET.

# For another architecture, Debian's musl-dev of that architecture (multiarch) puts them in
# the same places, outside the cross toolchain's root.
set(FIVEWORD_MUSL_TRIPLET ${CMAKE_LIBRARY_ARCHITECTURE})
string(REGEX REPLACE "-gnu$" "-musl" FIVEWORD_MUSL_TRIPLET "${FIVEWORD_MUSL_TRIPLET}")
find_path(FIVEWORD_MUSL_INCLUDE_DIR NAMES features.h
  PATHS /usr/include/${FIVEWORD_MUSL_TRIPLET} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_file(FIVEWORD_MUSL_LIBC NAMES libc.a
  PATHS /usr/lib/${FIVEWORD_MUSL_TRIPLET} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT FIVEWORD_MUSL_INCLUDE_DIR OR NOT FIVEWORD_MUSL_LIBC)
  message(FATAL_ERROR "musl's headers and static C library were not found under "
    "/usr/include/${FIVEWORD_MUSL_TRIPLET} and /usr/lib/${FIVEWORD_MUSL_TRIPLET}: "
    "install musl-tools (tools/install-deps.sh release), or configure with "
    "-DFIVEWORD_MUSL=OFF for a program linked against the system's C library")
endif()
get_filename_component(FIVEWORD_MUSL_LIB_DIR ${FIVEWORD_MUSL_LIBC} DIRECTORY)

# A file of the compiler's own installation, as the compiler itself finds it.
function(fiveword_compiler_file out_var compiler name)
  execute_process(COMMAND ${compiler} -print-file-name=${name}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${compiler} does not know its own ${name}")
  endif()
  set(${out_var} ${path} PARENT_SCOPE)
endfunction()
fiveword_compiler_file(FIVEWORD_CXX_INCLUDE_DIR ${CMAKE_CXX_COMPILER} include)
fiveword_compiler_file(FIVEWORD_C_INCLUDE_DIR ${CMAKE_C_COMPILER} include)
fiveword_compiler_file(FIVEWORD_CRTBEGIN ${CMAKE_CXX_COMPILER} crtbeginT.o)
fiveword_compiler_file(FIVEWORD_CRTEND ${CMAKE_CXX_COMPILER} crtend.o)
fiveword_compiler_file(FIVEWORD_LIBGCC ${CMAKE_CXX_COMPILER} libgcc.a)

set(FIVEWORD_MUSL_COMPILE_OPTIONS -nostdinc -fno-pie
  "SHELL:-isystem ${FIVEWORD_MUSL_INCLUDE_DIR}"
  "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-isystem ${FIVEWORD_CXX_INCLUDE_DIR}>"
  "$<$<COMPILE_LANGUAGE:C>:SHELL:-isystem ${FIVEWORD_C_INCLUDE_DIR}>")

function(fiveword_musl_program target)
  add_executable(${target} ${ARGN})
  target_compile_options(${target} PRIVATE ${FIVEWORD_MUSL_COMPILE_OPTIONS})
  # Start files before the objects, the libraries and the closing start files after them.
  target_link_options(${target} PRIVATE -static -nostdlib -s
    ${FIVEWORD_MUSL_LIB_DIR}/crt1.o ${FIVEWORD_MUSL_LIB_DIR}/crti.o ${FIVEWORD_CRTBEGIN})
  target_link_libraries(${target} PRIVATE
    ${FIVEWORD_MUSL_LIBC} ${FIVEWORD_LIBGCC} ${FIVEWORD_CRTEND} ${FIVEWORD_MUSL_LIB_DIR}/crtn.o)
endfunction()
