# The main window's sleep-log button.
target_sources(movanta_mainwindow PRIVATE ${CMAKE_CURRENT_LIST_DIR}/frmMainSleepLog.cpp)
target_link_libraries(movanta_mainwindow PUBLIC movanta_sleeplog)
