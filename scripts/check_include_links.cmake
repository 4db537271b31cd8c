# Fails when a source folder includes a header of another folder its library does not link.
#
#   cmake -DSRC_DIR=src -DLINKS="platform=|road=platform|modes=platform,road" -P check_include_links.cmake
#
# LINKS lists every checked folder with the folders its library links directly, as declared by
# rv_library in CMakeLists.txt. Folders under SRC_DIR that are not listed (app/) link everything
# and are not checked, but including them from a checked folder is an error like any other.
cmake_minimum_required(VERSION 3.25)

if(NOT SRC_DIR OR NOT DEFINED LINKS)
  message(FATAL_ERROR "usage: cmake -DSRC_DIR=DIR -DLINKS=folder=dep,dep|... -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
# Relative to where the script is run from.
get_filename_component(SRC_DIR "${SRC_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
if(NOT IS_DIRECTORY "${SRC_DIR}")
  message(FATAL_ERROR "SRC_DIR: ${SRC_DIR} is not a folder")
endif()

# Folder names that an include may start with; <BulletCollision/...> and the like are not ours.
file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SRC_DIR}" "${SRC_DIR}/*")
set(known "")
foreach(e ${entries})
  if(IS_DIRECTORY "${SRC_DIR}/${e}")
    list(APPEND known "${e}")
  endif()
endforeach()

string(REPLACE "|" ";" links "${LINKS}")
set(problems "")
foreach(link ${links})
  string(REPLACE "=" ";" parts "${link}")
  list(GET parts 0 folder)
  set(allowed "${folder}")
  list(LENGTH parts n)
  if(n GREATER 1)
    list(GET parts 1 deps)
    string(REPLACE "," ";" deps "${deps}")
    list(APPEND allowed ${deps})
  endif()
  file(GLOB_RECURSE sources "${SRC_DIR}/${folder}/*.h" "${SRC_DIR}/${folder}/*.hpp"
       "${SRC_DIR}/${folder}/*.cpp" "${SRC_DIR}/${folder}/*.inl")
  foreach(src ${sources})
    # __has_include counts too: a guarded include is still a dependency, only a silent one.
    file(STRINGS "${src}" lines REGEX "^[ \t]*#[ \t]*(include|if|elif).*[\"<][A-Za-z0-9_]+/")
    foreach(line ${lines})
      string(REGEX MATCHALL "[\"<][A-Za-z0-9_]+/[^\">]*" heads "${line}")
      foreach(head ${heads})
        string(SUBSTRING "${head}" 1 -1 header)
        string(REGEX REPLACE "/.*" "" target "${header}")
        if(target IN_LIST known AND NOT target IN_LIST allowed)
          file(RELATIVE_PATH shown "${SRC_DIR}/.." "${src}")
          if(target STREQUAL "app")
            list(APPEND problems "${shown}: includes ${header}, but only app/ includes app/")
          elseif(folder STREQUAL "platform")
            list(APPEND problems "${shown}: includes ${header}, but the engine includes no game code")
          else()
            list(APPEND problems
                 "${shown}: includes ${header}, but rv_${folder} does not link rv_${target} (declare the link with rv_library in CMakeLists.txt, or drop the include)")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(LENGTH problems count)
  foreach(p ${problems})
    message("${p}")
  endforeach()
  message(FATAL_ERROR "${count} include(s) across folders without a declared link")
endif()
message("include links: every cross-folder include is declared")
