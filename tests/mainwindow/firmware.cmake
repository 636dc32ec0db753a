# The firmware update's confirmation window.
movanta_add_test(firmware_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/firmware_window_test.cpp
  LIBS movanta_firmware_window)
