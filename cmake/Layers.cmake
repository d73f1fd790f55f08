# Run as a script too (at the end of this file), so it names its own policies.
cmake_policy(VERSION 3.25)

# The floors of src/, lowest first. A folder builds only on its own floor and the floors below it: no
# library links, and no source file includes, anything of a higher floor. Folders on one floor are
# joined by "|". README.md's Layout states the same order.
set(VARNICK_FLOORS platform Core Audio Bridge Services Model UI "App|SafariExtension")
string(REPLACE ";" " → " VARNICK_FLOOR_ORDER "${VARNICK_FLOORS}")
string(REPLACE "|" " and " VARNICK_FLOOR_ORDER "${VARNICK_FLOOR_ORDER}")

# varnick_floor_of(FOLDER OUT): the floor of a folder of src/ given by its first name ("UI/Bay" is UI's);
# "" when VARNICK_FLOORS does not name it.
function(varnick_floor_of folder out)
  string(REGEX REPLACE "/.*" "" top "${folder}")
  set(floor 0)
  foreach(names IN LISTS VARNICK_FLOORS)
    string(REPLACE "|" ";" names "${names}")
    if(top IN_LIST names)
      set(${out} ${floor} PARENT_SCOPE)
      return()
    endif()
    math(EXPR floor "${floor} + 1")
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# varnick_target_floor(TARGET SRC FOLDER_OUT FLOOR_OUT): the src/ folder that defines TARGET and its
# floor; both "" for a target from outside src/ (tests, benchmarks, Qt, other packages).
function(varnick_target_floor target src folder_out floor_out)
  set(folder "")
  set(floor "")
  get_target_property(imported ${target} IMPORTED)
  if(NOT imported)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder ${src} ${dir})
    if(folder MATCHES "^\\.\\.")
      set(folder "")
    else()
      varnick_floor_of("${folder}" floor)
      if(floor STREQUAL "")
        message(FATAL_ERROR "src/${folder} is on no floor: name it in VARNICK_FLOORS (cmake/Layers.cmake)")
      endif()
    endif()
  endif()
  set(${folder_out} "${folder}" PARENT_SCOPE)
  set(${floor_out} "${floor}" PARENT_SCOPE)
endfunction()

# varnick_check_links(SRC [DIRECTORY]): stops the configuration at a target of SRC that links a target of
# a higher floor. Runs once every folder of SRC has made its targets.
function(varnick_check_links src)
  set(directory ${src})
  if(ARGC GREATER 1)
    set(directory ${ARGV1})
  endif()
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    varnick_target_floor(${target} ${src} folder floor)
    get_target_property(links ${target} LINK_LIBRARIES)
    foreach(link IN LISTS links)
      if(NOT TARGET "${link}")
        continue()
      endif()
      varnick_target_floor(${link} ${src} link_folder link_floor)
      if(NOT link_floor STREQUAL "" AND link_floor GREATER floor)
        message(FATAL_ERROR "${target} (src/${folder}) links ${link} (src/${link_folder}), a higher floor: "
                            "a library builds only on its own floor and those below (${VARNICK_FLOOR_ORDER})")
      endif()
    endforeach()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    varnick_check_links(${src} ${subdirectory})
  endforeach()
endfunction()

# varnick_check_includes(SRC): fails, naming each line, where a source file of SRC includes a header of
# a higher floor ("Model/Mixer.h" including "App/..."). The build runs it whenever a source changes.
function(varnick_check_includes src)
  file(GLOB_RECURSE files RELATIVE ${src} ${src}/*.h ${src}/*.cpp)
  set(faults "")
  foreach(file IN LISTS files)
    varnick_floor_of("${file}" floor)
    if(floor STREQUAL "")
      string(APPEND faults "\n  src/${file} is on no floor: name its folder in VARNICK_FLOORS (cmake/Layers.cmake)")
      continue()
    endif()
    file(STRINGS ${src}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*" "\\1" header "${line}")
      varnick_floor_of("${header}" header_floor)
      if(NOT header_floor STREQUAL "" AND header_floor GREATER floor)
        string(APPEND faults "\n  src/${file} includes ${header}")
      endif()
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "includes from a higher floor (the floors, lowest first: ${VARNICK_FLOOR_ORDER}):${faults}")
  endif()
endfunction()

# varnick_enforce_floors(SRC): the configuration stops at a link up; the build (its target varnick_floors,
# part of every build) stops at an include up, checked again whenever a source file changes.
function(varnick_enforce_floors src)
  varnick_check_links(${src})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${src}/*.h ${src}/*.cpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/floors.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSRC=${src} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    COMMENT "Checking that no source file includes a higher floor")
  add_custom_target(varnick_floors ALL DEPENDS ${stamp})
endfunction()

# Run as a script (cmake -DSRC=... -P Layers.cmake), it checks the includes.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  varnick_check_includes(${SRC})
endif()
