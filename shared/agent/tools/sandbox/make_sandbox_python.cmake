# Makes the sandbox's Python: FOLDER a virtual environment of PYTHON over the system's packages
# (no pip, nothing fetched), with the package folder PACKAGE, when there is one and the system's
# Python has no package of that name, copied into its site folder in place of what an earlier
# build put there.
#   cmake -DFOLDER=<dir> -DPYTHON=/usr/bin/python3 -DPACKAGE=<dir> -P make_sandbox_python.cmake
if(NOT EXISTS "${FOLDER}/bin/python3" OR NOT EXISTS "${FOLDER}/pyvenv.cfg")
  file(REMOVE_RECURSE "${FOLDER}")
  execute_process(COMMAND "${PYTHON}" -m venv --system-site-packages --without-pip "${FOLDER}"
    RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "making the sandbox's Python in ${FOLDER} failed (${made})")
  endif()
endif()
execute_process(
  COMMAND "${FOLDER}/bin/python3" -I -c "import sysconfig; print(sysconfig.get_path('purelib'))"
  OUTPUT_VARIABLE site OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE asked)
if(NOT asked EQUAL 0 OR site STREQUAL "")
  message(FATAL_ERROR "the sandbox's Python in ${FOLDER} names no site folder")
endif()
get_filename_component(name "${PACKAGE}" NAME)
file(REMOVE_RECURSE "${site}/${name}")
# Ours stands in for a package the system lacks: when the system's Python imports one of that
# name by itself, that one is used.
execute_process(COMMAND "${PYTHON}" -I -c "import ${name}" RESULT_VARIABLE system_has
  OUTPUT_QUIET ERROR_QUIET)
if(system_has EQUAL 0)
  message(STATUS "The system's Python has its own ${name}: the sandbox's Python uses that one")
elseif(IS_DIRECTORY "${PACKAGE}")
  file(COPY "${PACKAGE}" DESTINATION "${site}" PATTERN "__pycache__" EXCLUDE)
endif()
