# The game with the other bounds of the record's lock wait (tests/CMakeLists.txt): a short
# one for the tests that hold the lock past it, and one never reached for the tests that
# let the lock go while the game waits.
function(fiveword_lock_wait_program name milliseconds)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/src/main.cpp)
  target_link_libraries(${name} PRIVATE fiveword_core fiveword_lock_${milliseconds})
  target_compile_options(${name} PRIVATE ${FIVEWORD_PROGRAM_OPTIONS})
  target_link_options(${name} PRIVATE -Wl,--as-needed)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
fiveword_lock_wait_program(fiveword_short_wait ${FIVEWORD_SHORT_LOCK_WAIT_MS})
fiveword_lock_wait_program(fiveword_patient ${FIVEWORD_PATIENT_LOCK_WAIT_MS})
