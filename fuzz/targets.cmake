# The fuzz targets: every fuzz/targets/<name>_fuzz.cpp. A target links tm_lib
# unless its source names other layers on a line of its own:
#   // fuzz-link: tm_services
# Sets TM_FUZZ_TARGETS to the names and, for each, TM_FUZZ_SOURCE_<name> and
# TM_FUZZ_LINK_<name>.
set(TM_FUZZ_DIR ${CMAKE_SOURCE_DIR}/fuzz)
file(GLOB _tm_fuzz_sources CONFIGURE_DEPENDS ${TM_FUZZ_DIR}/targets/*_fuzz.cpp)
list(SORT _tm_fuzz_sources)
set(TM_FUZZ_TARGETS "")
foreach(_src ${_tm_fuzz_sources})
  get_filename_component(_stem ${_src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" _name ${_stem})
  list(APPEND TM_FUZZ_TARGETS ${_name})
  set(TM_FUZZ_SOURCE_${_name} ${_src})
  file(STRINGS ${_src} _marker REGEX "^// fuzz-link:")
  if(_marker)
    string(REGEX REPLACE "^// fuzz-link:[ \t]*" "" _layers "${_marker}")
    separate_arguments(_layers UNIX_COMMAND "${_layers}")
    set(TM_FUZZ_LINK_${_name} ${_layers})
  else()
    set(TM_FUZZ_LINK_${_name} tm_lib)
  endif()
endforeach()
