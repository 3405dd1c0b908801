# Replays every fuzz target over its seed corpus and its kept regression inputs
# (fuzz/seeds/<name>/, fuzz/regressions/<name>/) in an ordinary build, without
# libFuzzer: a small driver feeds each file to the target's entry point, and a
# failed check inside the target aborts the test.
include(${CMAKE_SOURCE_DIR}/fuzz/targets.cmake)
foreach(name ${TM_FUZZ_TARGETS})
  add_executable(fuzz_replay_${name} ${TM_FUZZ_SOURCE_${name}} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_link_libraries(fuzz_replay_${name} PRIVATE ${TM_FUZZ_LINK_${name}})
  add_test(NAME fuzz_replay_${name}
           COMMAND fuzz_replay_${name} ${CMAKE_SOURCE_DIR}/fuzz/seeds/${name} ${CMAKE_SOURCE_DIR}/fuzz/regressions/${name})
  set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS fuzz-replay)
endforeach()
