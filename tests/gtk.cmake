# Integration tests of the GTK backend: real windows and web views under a
# virtual X server (xvfb-run), with a private session bus started by the tests.
if(TARGET tm_shell_gtk)
  file(GLOB gtk_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/gtk/*.cpp)
  if(gtk_test_srcs)
    # XTEST types keys as a real keyboard does (GTK ignores sent events).
    pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst x11)
    add_executable(gtk_backend_tests ${gtk_test_srcs})
    target_link_libraries(gtk_backend_tests PRIVATE tm_shell_gtk PkgConfig::XTST GTest::gtest GTest::gmock
                                                    GTest::gtest_main)
    find_program(XVFB_RUN xvfb-run)
    if(XVFB_RUN)
      add_test(NAME gtk_backend_tests
               COMMAND ${XVFB_RUN} -a -s "-screen 0 1920x1200x24" $<TARGET_FILE:gtk_backend_tests>)
      set_tests_properties(gtk_backend_tests PROPERTIES LABELS "gtk" TIMEOUT 600)
    endif()
  endif()
endif()
