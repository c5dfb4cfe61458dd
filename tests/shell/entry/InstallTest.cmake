# Installs the build into a fresh temporary prefix and checks what a desktop finds there: the
# application with its search helper beside it (where it runs the helper from), a desktop entry
# that desktop-file-validate accepts and whose program and icon are installed, and the icons at
# the sizes their folders name.
#   cmake -DBUILD_DIR=... -DVALIDATE=desktop-file-validate -P InstallTest.cmake

function(fail why)
  message(FATAL_ERROR "${why}")
endfunction()

execute_process(COMMAND mktemp -d OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(rc)
  fail("cannot make a temporary prefix")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
  file(REMOVE_RECURSE ${prefix})
  fail("cmake --install failed:\n${out}")
endif()

set(problems "")
foreach(program kestrova kestrova-find)
  execute_process(COMMAND test -f ${prefix}/bin/${program} -a -x ${prefix}/bin/${program} RESULT_VARIABLE rc)
  if(rc)
    string(APPEND problems "no executable bin/${program}\n")
  endif()
endforeach()
# The helper's module for names beyond ASCII, which it looks for from its own folder.
# Installed, the helper finds it: "É" matches "é" only when folded by it.
file(WRITE ${prefix}/probe/été.txt "")
execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_CACHE_HOME=${prefix}/probe-cache KESTROVA_INDEX_ROOT=${prefix}/probe-none
                        ${prefix}/bin/kestrova-find -onlyin ${prefix}/probe -name ÉTÉ
                RESULT_VARIABLE rc OUTPUT_VARIABLE found ERROR_QUIET)
if(NOT found MATCHES "probe/")
  string(APPEND problems "the installed helper does not fold names beyond ASCII (${rc}): is its module installed?\n")
endif()
# The helper answers from where it is installed (a usage message and status 2 without arguments).
execute_process(COMMAND ${prefix}/bin/kestrova-find RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE usage)
if(NOT rc EQUAL 2 OR NOT usage MATCHES "usage: kestrova-find")
  string(APPEND problems "the installed helper does not run (${rc}): ${usage}\n")
endif()

# Installed binaries search for libraries in no folder relative to where they are started.
include(${CMAKE_CURRENT_LIST_DIR}/../../build/RunpathCheck.cmake)
file(GLOB_RECURSE modules ${prefix}/*.so)
kestrova_check_runpaths(unsafe ${prefix}/bin/kestrova ${prefix}/bin/kestrova-find ${modules})
string(APPEND problems "${unsafe}")

set(entry ${prefix}/share/applications/kestrova.desktop)
if(NOT EXISTS ${entry})
  string(APPEND problems "no share/applications/kestrova.desktop\n")
else()
  find_program(validate NAMES ${VALIDATE} desktop-file-validate)
  if(NOT validate)
    string(APPEND problems "desktop-file-validate is not installed (scripts/install.sh installs it)\n")
  else()
    execute_process(COMMAND ${validate} ${entry} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(rc OR out MATCHES "error")
      string(APPEND problems "desktop-file-validate: ${out}\n")
    endif()
  endif()
  file(STRINGS ${entry} exec REGEX "^Exec=")
  file(STRINGS ${entry} icon REGEX "^Icon=")
  string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" exec "${exec}")
  string(REGEX REPLACE "^Icon=" "" icon "${icon}")
  if(NOT EXISTS ${prefix}/bin/${exec})
    string(APPEND problems "the entry runs '${exec}', which is not in bin\n")
  endif()
  file(GLOB icons ${prefix}/share/icons/hicolor/*/apps/${icon}.png)
  if(NOT icons)
    string(APPEND problems "no hicolor icon named '${icon}'\n")
  endif()
  foreach(png IN LISTS icons)
    # A PNG's width and height are the two big-endian words after its IHDR tag.
    file(READ ${png} header OFFSET 16 LIMIT 8 HEX)
    string(SUBSTRING ${header} 0 8 width)
    string(SUBSTRING ${header} 8 8 height)
    math(EXPR width "0x${width}")
    math(EXPR height "0x${height}")
    get_filename_component(folder ${png} DIRECTORY)
    get_filename_component(folder ${folder} DIRECTORY)
    get_filename_component(folder ${folder} NAME)
    if(NOT "${width}x${height}" STREQUAL folder)
      string(APPEND problems "${png} is ${width}x${height}\n")
    endif()
  endforeach()
  list(LENGTH icons count)
  if(count LESS 5)
    string(APPEND problems "only ${count} icon sizes\n")
  endif()
endif()

file(REMOVE_RECURSE ${prefix})
if(problems)
  fail("the installation is not complete:\n${problems}")
endif()
