# Checks the RPATH/RUNPATH of every executable and module the build makes (RunpathCheck.cmake).
#   cmake -DLIST=<file naming one binary a line> -P RunpathTest.cmake
include(${CMAKE_CURRENT_LIST_DIR}/RunpathCheck.cmake)
file(STRINGS ${LIST} files)
list(LENGTH files count)
kestrova_check_runpaths(problems ${files})
if(problems)
  message(FATAL_ERROR "unsafe library search paths:\n${problems}")
endif()
message(STATUS "${count} binaries checked")
