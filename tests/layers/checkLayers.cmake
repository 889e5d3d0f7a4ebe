cmake_minimum_required(VERSION 3.25)

# Fails when a folder under src/ includes a folder above it, or a folder the
# table does not place. Run as: cmake -DSOURCE_DIR=<src> -P checkLayers.cmake
#
# The layers, top to bottom: window -> handlers (the store, tickets and
# announcements of backend over the account's session) -> session and panel
# calls -> engine / network -> platform (shell). Each folder may
# include only the folders listed for it; files of the same folder, include/
# and the build's generated headers are always allowed.
set(below_window  account backend session engine network shell)
set(below_account session engine network shell)
set(below_backend account session engine network shell)
set(below_session engine network shell)
set(below_engine  network shell)
set(below_network shell)
set(below_shell "")

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
get_filename_component(SOURCE_DIR ${SOURCE_DIR} ABSOLUTE)
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(faults)
foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder})
        continue()
    endif()
    if(NOT DEFINED below_${folder})
        list(APPEND faults "src/${folder}/ has no place in the table of layers")
        continue()
    endif()
    file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
    foreach(file IN LISTS files)
        file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
            string(REGEX REPLACE "/.*" "" target "${included}")
            if(target STREQUAL folder)
                continue()
            endif()
            if(NOT target IN_LIST below_${folder})
                list(APPEND faults "src/${file} includes ${included}: ${target}/ is not below ${folder}/")
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Includes against the layers:\n  ${text}")
endif()
message(STATUS "Every folder includes only those below it")
