# The hostile update corpus: tests/hostile/make_corpus.py writes hostile
# packages and signatures into this build tree (a fixture run before the test),
# and hostile_corpus_test puts each through the updater's verify-then-install
# path. It needs the build's throwaway update key pair (TALLOWMERE_TEST_KEY_DIR)
# and the minisign tool to sign; without a key folder nothing is registered.
if(TALLOWMERE_TEST_KEY_DIR)
  add_executable(hostile_corpus_test ${CMAKE_CURRENT_LIST_DIR}/hostile/hostile_corpus_test.cpp)
  target_link_libraries(hostile_corpus_test PRIVATE tm_services GTest::gtest GTest::gtest_main)

  set(TM_HOSTILE_CORPUS ${CMAKE_BINARY_DIR}/hostile-corpus)
  add_test(NAME hostile_corpus_generate
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/hostile/make_corpus.py
                   --out ${TM_HOSTILE_CORPUS} --key-dir ${TALLOWMERE_TEST_KEY_DIR})
  set_tests_properties(hostile_corpus_generate PROPERTIES
    FIXTURES_SETUP hostile_corpus LABELS hostile TIMEOUT 120
    ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")

  add_test(NAME hostile_corpus COMMAND hostile_corpus_test)
  set_tests_properties(hostile_corpus PROPERTIES
    FIXTURES_REQUIRED hostile_corpus LABELS hostile TIMEOUT 600
    ENVIRONMENT "TM_HOSTILE_CORPUS=${TM_HOSTILE_CORPUS};TM_TEST_KEY_DIR=${TALLOWMERE_TEST_KEY_DIR}")
endif()
