# Turns words/allowed.txt and words/answers.txt into a generated header of string
# literals, and words/counts.txt into a header of the list sizes; word_manager.cpp
# packs the words into slots at compile time and checks every invariant of the lists,
# sizes included, with static_assert, so a broken list or table fails the build.
set(FIVEWORD_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(FIVEWORD_WORDS_HEADER ${FIVEWORD_GENERATED_DIR}/words_data.hpp)
set(FIVEWORD_COUNTS_HEADER ${FIVEWORD_GENERATED_DIR}/word_counts.hpp)

function(fiveword_word_literals file out_var)
  file(STRINGS ${file} lines)
  list(JOIN lines "\",\n    \"" body)
  set(${out_var} "    \"${body}\"" PARENT_SCOPE)
endfunction()

# Every "name count" line of counts.txt becomes FIVEWORD_COUNT_<name>, and the bucket
# sizes of a to z make up FIVEWORD_BUCKET_SIZES; a letter without a size stops cmake.
function(fiveword_read_counts file)
  file(STRINGS ${file} lines REGEX "^[a-z]+ [0-9]+$")
  foreach(line IN LISTS lines)
    string(REPLACE " " ";" fields "${line}")
    list(GET fields 0 name)
    list(GET fields 1 count)
    set(count_${name} ${count})
    set(FIVEWORD_COUNT_${name} ${count} PARENT_SCOPE)
  endforeach()
  set(buckets "")
  foreach(letter a b c d e f g h i j k l m n o p q r s t u v w x y z)
    if(NOT DEFINED count_${letter})
      message(FATAL_ERROR "${file}: no size for the words of ${letter}")
    endif()
    list(APPEND buckets ${count_${letter}})
  endforeach()
  list(JOIN buckets ", " buckets)
  set(FIVEWORD_BUCKET_SIZES "${buckets}" PARENT_SCOPE)
endfunction()

set(FIVEWORD_LISTS_DIR ${CMAKE_SOURCE_DIR}/words)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${FIVEWORD_LISTS_DIR}/allowed.txt ${FIVEWORD_LISTS_DIR}/answers.txt
  ${FIVEWORD_LISTS_DIR}/counts.txt)
fiveword_word_literals(${FIVEWORD_LISTS_DIR}/allowed.txt FIVEWORD_ALLOWED_LITERALS)
fiveword_word_literals(${FIVEWORD_LISTS_DIR}/answers.txt FIVEWORD_ANSWER_LITERALS)
fiveword_read_counts(${FIVEWORD_LISTS_DIR}/counts.txt)
configure_file(${CMAKE_SOURCE_DIR}/cmake/words_data.hpp.in ${FIVEWORD_WORDS_HEADER} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/word_counts.hpp.in ${FIVEWORD_COUNTS_HEADER} @ONLY)
