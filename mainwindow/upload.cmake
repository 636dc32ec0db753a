# The main window's Upload action and data-file upload without widgets.
add_library(movanta_main_upload STATIC
  ${CMAKE_CURRENT_LIST_DIR}/UploadAction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UploadAction.h)
target_include_directories(movanta_main_upload PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(movanta_main_upload PUBLIC movanta_mainstate movanta_device movanta_account
  movanta_exchange_upload)
