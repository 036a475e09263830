# Turns words/allowed.txt and words/answers.txt into a generated header of string
# literals; word_manager.cpp packs them into slots at compile time and checks every
# invariant of the lists with static_assert, so a broken list fails the build.
set(FIVEWORD_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(FIVEWORD_WORDS_HEADER ${FIVEWORD_GENERATED_DIR}/words_data.hpp)

function(fiveword_word_literals file out_var)
  file(STRINGS ${file} lines)
  list(JOIN lines "\",\n    \"" body)
  set(${out_var} "    \"${body}\"" PARENT_SCOPE)
endfunction()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/words/allowed.txt ${CMAKE_SOURCE_DIR}/words/answers.txt)
fiveword_word_literals(${CMAKE_SOURCE_DIR}/words/allowed.txt FIVEWORD_ALLOWED_LITERALS)
fiveword_word_literals(${CMAKE_SOURCE_DIR}/words/answers.txt FIVEWORD_ANSWER_LITERALS)
configure_file(${CMAKE_SOURCE_DIR}/cmake/words_data.hpp.in ${FIVEWORD_WORDS_HEADER} @ONLY)
