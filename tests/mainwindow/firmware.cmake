# The firmware update's confirmation window.
movanta_add_test(firmware_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/firmware_window_test.cpp
  LIBS movanta_firmware_window)

# The entry on the signed-in main window: when it runs, and what a failed preparation
# gives back.
movanta_add_test(firmware_entry_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/firmware_entry_test.cpp
  LIBS movanta_mainwindow movanta_service_standin movanta_release_host movanta_monitor_sim PkgConfig::CPPHTTPLIB)
add_dependencies(firmware_entry_tests movanta_skins)
target_compile_definitions(firmware_entry_tests PRIVATE MOVANTA_TEST_PICTURES="${MOVANTA_PROGRAM_DIR}")
