# Fails unless each program the add-in starts is found beside the add-in library (run as:
# cmake -DFOLDER=<the library's folder> -DPROGRAMS=<comma-separated file names> -P
# check_beside.cmake).
string(REPLACE "," ";" programs "${PROGRAMS}")
foreach(program IN LISTS programs)
  if(NOT EXISTS "${FOLDER}/${program}" OR IS_DIRECTORY "${FOLDER}/${program}")
    message(FATAL_ERROR "${program} is not beside the add-in in ${FOLDER}")
  endif()
endforeach()
