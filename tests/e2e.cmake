# The end-to-end tests: the pytest suite of tests/e2e, run inside the hermetic
# harness (tests/e2e/isolate: private network, /tmp, hosts and test CA) against
# the built app.
add_test(NAME e2e
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/isolate
          /usr/bin/python3 -m pytest -p no:cacheprovider -q -rfEs ${CMAKE_CURRENT_SOURCE_DIR}/e2e
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
set_tests_properties(e2e PROPERTIES
  TIMEOUT 1500
  LABELS e2e
  ENVIRONMENT "TALLOWMERE_BIN=$<TARGET_FILE:tallowmere>;TALLOWMERE_TEST_KEY_DIR=${TALLOWMERE_TEST_KEY_DIR};PYTHONDONTWRITEBYTECODE=1")
