# Packaging tests: the generated desktop entry and metainfo pass their
# validators, the install layout, the relocatable bundle folder (and a signed
# update made from it), and the Debian package. They use this build's program;
# none of them builds the project again.
add_executable(install_location_probe ${CMAKE_CURRENT_LIST_DIR}/packaging/install_location_probe.cpp)
target_link_libraries(install_location_probe PRIVATE tm_services)

foreach(area metadata install bundle deb configure)
  add_test(NAME packaging_${area}
    COMMAND /usr/bin/python3 -m pytest -p no:cacheprovider -q -rfEs
            ${CMAKE_CURRENT_LIST_DIR}/packaging/test_${area}.py
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/packaging)
  set_tests_properties(packaging_${area} PROPERTIES
    LABELS packaging
    TIMEOUT 300
    ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;TM_SOURCE_DIR=${CMAKE_SOURCE_DIR};TM_BUILD_DIR=${CMAKE_BINARY_DIR};TM_IDENTIFIER=${TM_IDENTIFIER};TM_VERSION=${PROJECT_VERSION};TM_APP_DOMAIN=${TALLOWMERE_APP_DOMAIN};TM_PROBE=$<TARGET_FILE:install_location_probe>;TM_DESKTOP_FILES=$<TARGET_FILE:tm_desktop_files>")
endforeach()
