# The typed confirmation of a firmware update.
add_library(movanta_firmware_window STATIC
  ${CMAKE_CURRENT_LIST_DIR}/frmFirmwareUpdate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmFirmwareUpdate.h)
target_include_directories(movanta_firmware_window PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(movanta_firmware_window PUBLIC movanta_mainstate movanta_common_ui Qt6::Widgets)
