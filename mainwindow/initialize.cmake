# The main window's Initialize action without widgets.
add_library(movanta_main_initialize STATIC
  ${CMAKE_CURRENT_LIST_DIR}/InitializeAction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InitializeAction.h)
target_include_directories(movanta_main_initialize PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(movanta_main_initialize PUBLIC movanta_mainstate movanta_userfields movanta_device)
# The window's side of it, in the main window.
target_sources(movanta_mainwindow PRIVATE ${CMAKE_CURRENT_LIST_DIR}/frmMainInitialize.cpp)
target_link_libraries(movanta_mainwindow PUBLIC movanta_main_initialize movanta_exchange)
