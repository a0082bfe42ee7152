# Fails unless the library's dynamic symbol table defines exactly the two in-process server
# exports (run as: cmake -DLIBRARY=<path> -P check_exports.cmake).
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names)
# Local symbols can sit in the dynamic table too (the sanitizers' type checks put type
# information there); they are not exports. nm writes them with a lower-case letter, except u, v
# and w, which are global.
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[0-9a-fA-F]* *([A-Za-z]) +" kind "${line}")
  set(letter "${CMAKE_MATCH_1}")
  if(letter MATCHES "^[a-tx-z]$")
    continue()
  endif()
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
if(NOT names STREQUAL "DllCanUnloadNow;DllGetClassObject")
  message(FATAL_ERROR "unexpected exports: ${names}")
endif()
