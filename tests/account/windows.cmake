# The sign-in window, the patient-ID store, the patient names window and the migration
# notice, on the offscreen platform against the service stand-in on loopback.
movanta_add_test(account_windows_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/HipaaStoreTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frmMigrateTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frmAddHipaaNamesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frmLoginTest.cpp
  LIBS movanta_account_ui movanta_service_standin)
