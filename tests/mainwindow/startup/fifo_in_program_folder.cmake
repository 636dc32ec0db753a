# The start-up benchmark measures a program folder as users have it: files/ holding the
# patients' data files and, beside them, what no copy can take (a FIFO). Fails unless the
# benchmark's brief form runs on such a folder to its end.
#   cmake -DBENCH=<startup_bench> -DPROGRAM=<program folder> -DWORK=<scratch folder> -P fifo_in_program_folder.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/program/files")
file(GLOB entries LIST_DIRECTORIES false "${PROGRAM}/*")
file(COPY ${entries} DESTINATION "${WORK}/program")
file(WRITE "${WORK}/program/files/Lee, Ann - 12-17-26 7.00.00AM.dat" "a patient's data file\r\n")
foreach(fifo "files/pipe" "stale.conf")
  execute_process(COMMAND mkfifo "${WORK}/program/${fifo}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mkfifo ${fifo} failed")
  endif()
endforeach()
execute_process(COMMAND "${BENCH}" --brief --client "${WORK}/program/MovantaClient" RESULT_VARIABLE rc TIMEOUT 170)
file(REMOVE_RECURSE "${WORK}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "startup_bench --brief ended with ${rc} on a program folder with a FIFO")
endif()
