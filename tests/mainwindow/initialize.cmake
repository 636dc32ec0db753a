# The Initialize action on a scripted main window.
movanta_add_test(main_initialize_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/initialize_action_test.cpp
  LIBS movanta_main_initialize movanta_monitor_sim)
