# movanta_mainwindow: frmMain and the rules it stands on; the program is main.cpp alone,
# so that the tests link the same window.
find_package(Qt6 REQUIRED COMPONENTS Network)
add_library(movanta_mainwindow STATIC
  ${CMAKE_CURRENT_LIST_DIR}/frmMain.cpp ${CMAKE_CURRENT_LIST_DIR}/frmMain.h
  ${CMAKE_CURRENT_LIST_DIR}/frmMainStartup.cpp ${CMAKE_CURRENT_LIST_DIR}/frmMainUsers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmMainLinks.cpp ${CMAKE_CURRENT_LIST_DIR}/frmMainDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmMainFirmware.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainDeviceWork.cpp ${CMAKE_CURRENT_LIST_DIR}/MainDeviceWork.h
  ${CMAKE_CURRENT_LIST_DIR}/frmMainUpload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PictureButton.cpp ${CMAKE_CURRENT_LIST_DIR}/PictureButton.h
  ${CMAKE_CURRENT_LIST_DIR}/MainLook.h
  ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.cpp ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.h
  ${CMAKE_CURRENT_LIST_DIR}/StartupRules.cpp ${CMAKE_CURRENT_LIST_DIR}/StartupRules.h
  ${CMAKE_CURRENT_LIST_DIR}/UpgradeHandOff.cpp ${CMAKE_CURRENT_LIST_DIR}/UpgradeHandOff.h
  ${CMAKE_CURRENT_LIST_DIR}/WinVersion.cpp ${CMAKE_CURRENT_LIST_DIR}/WinVersion.h)
target_include_directories(movanta_mainwindow PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(movanta_mainwindow PRIVATE
  MOVANTA_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  MOVANTA_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  MOVANTA_VERSION_PATCH=${PROJECT_VERSION_PATCH})
target_link_libraries(movanta_mainwindow PUBLIC movanta_mainstate movanta_userfields movanta_maindevice movanta_reportpage
  movanta_calibration_window movanta_account_ui movanta_device movanta_device_ui
  movanta_upgrader_core movanta_firmware_window movanta_exchange Tickface Qt6::Widgets Qt6::Network)
# The Upload action: its decisions, the report-status window and the exchange window.
target_link_libraries(movanta_mainwindow PUBLIC movanta_main_upload)

add_executable(MovantaClient ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(MovantaClient PRIVATE movanta_mainwindow)

# The skins and button pictures, drawn by a small generator of our own into the program folder.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/skins)
