# Fails when the add-in's link closure holds a target of the agent program itself (run as:
# cmake -DTARGETS=<comma-separated targets of src/ in the closure> -P check_links.cmake; the
# configure step finds them).
if(NOT TARGETS STREQUAL "")
  message(FATAL_ERROR "corvella_addin links targets of the agent program: ${TARGETS}")
endif()
