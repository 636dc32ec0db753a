# The sign-in window with the remembered account, the patient-ID table and file, the
# patient names window and the migration notice.
find_package(Qt6Keychain REQUIRED)

add_library(movanta_account_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/LoginState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoginState.h
  ${CMAKE_CURRENT_LIST_DIR}/HipaaStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HipaaStore.h
  ${CMAKE_CURRENT_LIST_DIR}/SecretStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SecretStore.h
  ${CMAKE_CURRENT_LIST_DIR}/ModalWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModalWindow.h
  ${CMAKE_CURRENT_LIST_DIR}/ClickLabel.h
  ${CMAKE_CURRENT_LIST_DIR}/FormLayout.h
  ${CMAKE_CURRENT_LIST_DIR}/frmMigrate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmMigrate.h
  ${CMAKE_CURRENT_LIST_DIR}/frmAddHipaaNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmAddHipaaNames.h
  ${CMAKE_CURRENT_LIST_DIR}/frmLogin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmLogin.h)
target_include_directories(movanta_account_ui PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(movanta_account_ui PUBLIC movanta_account movanta_common_ui Qt6::Widgets
                      Qt6Keychain::Qt6Keychain)
