# The end-to-end tests: the pytest suite of tests/e2e, run inside the hermetic
# harness (tests/e2e/isolate: private network, /tmp, hosts and test CA) against
# the built app.
# The updater's HTTP client on the command line, driven by the transport tests.
add_executable(tm_http_get ${CMAKE_CURRENT_SOURCE_DIR}/tools/http_get.cpp)
target_link_libraries(tm_http_get PRIVATE tm_services)
# The stand-in for /usr/bin/pkexec of the privileged update tests.
add_executable(tm_pkexec_stand_in ${CMAKE_CURRENT_SOURCE_DIR}/tools/pkexec_stand_in.cpp)

add_test(NAME e2e
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/isolate
          /usr/bin/python3 -m pytest -p no:cacheprovider -q -rfEs ${CMAKE_CURRENT_SOURCE_DIR}/e2e
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
set_tests_properties(e2e PROPERTIES
  TIMEOUT 2400
  LABELS e2e
  RESOURCE_LOCK desktop-session
  ENVIRONMENT "TALLOWMERE_BIN=$<TARGET_FILE:tallowmere>;TM_HTTP_GET=$<TARGET_FILE:tm_http_get>;TM_PKEXEC_STAND_IN=$<TARGET_FILE:tm_pkexec_stand_in>;TALLOWMERE_INSTALL_HELPER=$<TARGET_FILE:tallowmere-install-helper>;TALLOWMERE_TEST_KEY_DIR=${TALLOWMERE_TEST_KEY_DIR};PYTHONDONTWRITEBYTECODE=1")

# The core scenarios again in a Wayland session (headless sway), one
# compositor for the whole set. The two sessions never run at the same time:
# each takes both cores of a small machine while windows map.
add_test(NAME e2e-wayland
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/isolate
          /usr/bin/python3 -m pytest -p no:cacheprovider -q -rfEs ${CMAKE_CURRENT_SOURCE_DIR}/e2e
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
set_tests_properties(e2e-wayland PROPERTIES
  TIMEOUT 600
  LABELS "e2e;wayland"
  RESOURCE_LOCK desktop-session
  ENVIRONMENT "TM_E2E_SESSION=wayland;TALLOWMERE_BIN=$<TARGET_FILE:tallowmere>;TM_HTTP_GET=$<TARGET_FILE:tm_http_get>;TM_PKEXEC_STAND_IN=$<TARGET_FILE:tm_pkexec_stand_in>;TALLOWMERE_INSTALL_HELPER=$<TARGET_FILE:tallowmere-install-helper>;TALLOWMERE_TEST_KEY_DIR=${TALLOWMERE_TEST_KEY_DIR};PYTHONDONTWRITEBYTECODE=1")
