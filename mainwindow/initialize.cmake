# The main window's Initialize action without widgets.
add_library(movanta_main_initialize STATIC
  ${CMAKE_CURRENT_LIST_DIR}/InitializeAction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InitializeAction.h)
target_include_directories(movanta_main_initialize PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(movanta_main_initialize PUBLIC movanta_mainstate movanta_userfields movanta_device)
