# Fails when the client is linked with a library it should load only at its first use
# (libcurl, libcrypto) or not need at all (Qt Network, Qt Sql, ODBC): each of them would be
# loaded before the first window shows.
#   cmake -DEXE=<client> -P check_needed.cmake
execute_process(COMMAND readelf -d ${EXE} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf could not read ${EXE}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "no NEEDED entries in ${EXE}")
endif()
foreach(entry ${needed})
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" lib "${entry}")
  message(STATUS "needed: ${lib}")
  foreach(banned libcurl libcrypto libssl libQt6Network libQt6Sql libodbc)
    if(lib MATCHES "^${banned}[.]")
      message(FATAL_ERROR "${EXE} needs ${lib} at start")
    endif()
  endforeach()
endforeach()
