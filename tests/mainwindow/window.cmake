# The main window: its rules without widgets, and the window itself on the offscreen
# platform against the service stand-in, with a real browser for the web report page.
movanta_add_test(mainwindow_rules_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/rules_test.cpp LIBS movanta_mainwindow)

movanta_add_test(mainwindow_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp ${CMAKE_CURRENT_LIST_DIR}/users_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/links_test.cpp
  LIBS movanta_mainwindow movanta_service_standin movanta_release_host PkgConfig::CPPHTTPLIB)
add_dependencies(mainwindow_tests movanta_skins movanta_sleeplog_pictures)
target_compile_definitions(mainwindow_tests PRIVATE
  MOVANTA_TEST_PICTURES="${MOVANTA_PROGRAM_DIR}"
  MOVANTA_MAINWINDOW_REFERENCE="${CMAKE_CURRENT_LIST_DIR}/reference")
# The main window's device work end to end: the window against the service stand-in and
# the monitor simulator on a pseudo-terminal.
movanta_add_test(mainwindow_device_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_window_test.cpp
  LIBS movanta_mainwindow movanta_service_standin movanta_monitor_sim)
add_dependencies(mainwindow_device_tests movanta_skins)
target_compile_definitions(mainwindow_device_tests PRIVATE MOVANTA_TEST_PICTURES="${MOVANTA_PROGRAM_DIR}")
