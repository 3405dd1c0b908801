# A syscall trace of real installs: the unprivileged install and the install
# helper's both flush the new tree (syncfs) before the exchange and the
# bundle's folder (fsync) after it (tests/tools/flush_order.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME install_flush_trace
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/flush_order.py --exchanges 2 --
          $<TARGET_FILE:unit_services_updater>
          --gtest_filter=InstallSwap.LinuxSwapsInOneStepAndDeletesTheOldBundle:InstallAsRoot.InstallsTheSignedPackageOwnedByItsOwnerWithNoSharedWriteBits)
set_tests_properties(install_flush_trace PROPERTIES LABELS unit)
