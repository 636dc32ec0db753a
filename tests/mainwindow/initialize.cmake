# The Initialize action on a scripted main window.
movanta_add_test(main_initialize_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/initialize_action_test.cpp
  LIBS movanta_main_initialize movanta_monitor_sim)
# The Initialize action end to end from the main window over the pseudo-terminal.
movanta_add_test(main_initialize_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/initialize_window_test.cpp
  LIBS movanta_mainwindow movanta_service_standin movanta_monitor_sim)
add_dependencies(main_initialize_window_tests movanta_skins)
target_compile_definitions(main_initialize_window_tests PRIVATE MOVANTA_TEST_PICTURES="${MOVANTA_PROGRAM_DIR}")
