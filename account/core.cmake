# The online service's client: the SOAP transport, the message conventions and every
# record class with its operations.

add_library(movanta_account STATIC
  ${CMAKE_CURRENT_LIST_DIR}/WebRequest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoapMessage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Users.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Calibration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Upload.cpp)
target_include_directories(movanta_account PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(movanta_account PUBLIC movanta_common movanta_platform CURL::libcurl pugixml::pugixml)
