# Turns words/allowed.txt and words/answers.txt into a generated header that lists each as
# one macro applying its argument to every word, in order, and words/counts.txt into a
# header of the list sizes; word_manager.cpp makes of the lists the texts that it checks
# for every invariant, sizes included, with static_assert, so a broken list or table fails
# the build, and the slots of the program image.
set(FIVEWORD_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(FIVEWORD_WORDS_HEADER ${FIVEWORD_GENERATED_DIR}/words_data.hpp)
set(FIVEWORD_COUNTS_HEADER ${FIVEWORD_GENERATED_DIR}/word_counts.hpp)

function(fiveword_word_literals file out_var)
  file(STRINGS ${file} lines)
  list(JOIN lines "\") \\\n    WORD(\"" body)
  set(${out_var} "    WORD(\"${body}\")" PARENT_SCOPE)
endfunction()

# The totals of counts.txt become FIVEWORD_COUNT_answers and FIVEWORD_COUNT_allowed; the
# allowed words and the answers of each letter, a to z, make up FIVEWORD_BUCKET_SIZES
# and FIVEWORD_ANSWER_BUCKET_SIZES. A letter without its line stops cmake.
function(fiveword_read_counts file)
  file(STRINGS ${file} lines REGEX "^[a-z]+( +[0-9]+)+ *$")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " +" ";" fields "${line}")
    list(POP_FRONT fields name)
    set(count_${name} ${fields})
  endforeach()
  set(FIVEWORD_COUNT_answers ${count_answers} PARENT_SCOPE)
  set(FIVEWORD_COUNT_allowed ${count_allowed} PARENT_SCOPE)
  set(allowed "")
  set(answers "")
  foreach(letter a b c d e f g h i j k l m n o p q r s t u v w x y z)
    list(LENGTH count_${letter} length)
    if(NOT length EQUAL 2)
      message(FATAL_ERROR "${file}: no sizes for the words of ${letter}")
    endif()
    list(GET count_${letter} 0 size)
    list(APPEND allowed ${size})
    list(GET count_${letter} 1 size)
    list(APPEND answers ${size})
  endforeach()
  list(JOIN allowed ", " allowed)
  list(JOIN answers ", " answers)
  set(FIVEWORD_BUCKET_SIZES "${allowed}" PARENT_SCOPE)
  set(FIVEWORD_ANSWER_BUCKET_SIZES "${answers}" PARENT_SCOPE)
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
