# The Upload action and the data-file upload on a scripted main window.
movanta_add_test(main_upload_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/upload_action_test.cpp
  LIBS movanta_main_upload movanta_service_standin movanta_monitor_sim)
