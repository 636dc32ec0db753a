# The main window's device work: polling decisions, status read pieces, the device user
# record, the calibration records, machines and window.
movanta_add_test(maindevice_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/polling_test.cpp ${CMAKE_CURRENT_LIST_DIR}/user_record_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/calibration_test.cpp ${CMAKE_CURRENT_LIST_DIR}/calibration_window_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/device_pty_test.cpp
  LIBS movanta_calibration_window movanta_monitor_sim)
target_compile_definitions(maindevice_tests PRIVATE MOVANTA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
