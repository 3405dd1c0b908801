# WHATWG URL conformance: runs the web-platform-tests URL data (urltestdata.json,
# toascii.json, IdnaTestV2.json) through the URL parser. The data is read at
# test time from TALLOWMERE_WPT_URL_DIR and never copied into the tree; when it
# is missing the test reports itself skipped.
set(TALLOWMERE_WPT_URL_DIR "${CMAKE_SOURCE_DIR}/../shared/testdata/wpt-url" CACHE PATH
    "Folder holding the web-platform-tests URL data files")

add_executable(url_wpt_runner ${CMAKE_CURRENT_LIST_DIR}/conformance/url_wpt_runner.cpp)
target_link_libraries(url_wpt_runner PRIVATE tm_lib)
add_test(NAME url_wpt COMMAND url_wpt_runner "${TALLOWMERE_WPT_URL_DIR}")
set_tests_properties(url_wpt PROPERTIES SKIP_RETURN_CODE 77 LABELS conformance)
