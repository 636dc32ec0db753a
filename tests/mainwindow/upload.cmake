# The Upload action and the data-file upload on a scripted main window.
movanta_add_test(main_upload_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/upload_action_test.cpp
  LIBS movanta_main_upload movanta_service_standin movanta_monitor_sim)

# The Upload button and the data-file link of the main window, over the pseudo-terminal
# with the monitor simulator and against the service stand-in.
movanta_add_test(main_upload_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/upload_window_test.cpp
  LIBS movanta_mainwindow movanta_service_standin movanta_monitor_sim)
add_dependencies(main_upload_window_tests movanta_skins)
target_compile_definitions(main_upload_window_tests PRIVATE MOVANTA_TEST_PICTURES="${MOVANTA_PROGRAM_DIR}")
