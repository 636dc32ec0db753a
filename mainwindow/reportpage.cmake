# The web report and web sleep-log pages, shared by the main window and the exchange window.
add_library(movanta_reportpage STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ReportPage.cpp ${CMAKE_CURRENT_LIST_DIR}/ReportPage.h)
target_include_directories(movanta_reportpage PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(movanta_reportpage PUBLIC movanta_account_ui movanta_common movanta_platform)
