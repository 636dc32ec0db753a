# The main window's device work without widgets (polling decisions, the status read's
# pieces, the device user record, the calibration records and step machines), and the
# walk and run calibration window.
add_library(movanta_maindevice STATIC
  ${CMAKE_CURRENT_LIST_DIR}/LinkMachine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkMachine.h
  ${CMAKE_CURRENT_LIST_DIR}/DevicePolling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DevicePolling.h
  ${CMAKE_CURRENT_LIST_DIR}/DeviceStatusRead.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceStatusRead.h
  ${CMAKE_CURRENT_LIST_DIR}/DeviceUserRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceUserRecord.h
  ${CMAKE_CURRENT_LIST_DIR}/CalibrationRecords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CalibrationRecords.h
  ${CMAKE_CURRENT_LIST_DIR}/CalibrationMachines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CalibrationMachines.h)
target_include_directories(movanta_maindevice PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(movanta_maindevice PUBLIC movanta_mainstate movanta_device movanta_common movanta_platform)

add_library(movanta_calibration_window STATIC
  ${CMAKE_CURRENT_LIST_DIR}/frmCalibration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmCalibration.h)
target_include_directories(movanta_calibration_window PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(movanta_calibration_window PUBLIC movanta_maindevice Qt6::Widgets)
