# The service client's tests: message conventions, record tables and every operation
# end to end against the stand-in on loopback; and the benchmark of the two big messages.
movanta_add_test(account_core_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/soap_message_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/records_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/service_e2e_test.cpp
  LIBS movanta_account movanta_service_standin OpenSSL::SSL OpenSSL::Crypto)
target_compile_definitions(account_core_tests PRIVATE
  MOVANTA_STANDIN_SEED="${PROJECT_SOURCE_DIR}/tools/service-standin/seed.ini"
  MOVANTA_PROGRAM_FOLDER="${MOVANTA_PROGRAM_DIR}")
# The command-line cases run the tools themselves.
add_dependencies(account_core_tests movanta-service-standin movanta-monitor-sim)

movanta_add_benchmark(account_core_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/account_bench.cpp
  LIBS movanta_account)
