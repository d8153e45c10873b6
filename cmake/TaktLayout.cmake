# Layouts that C++ and NASM share, each written once in a table
# (<room>/<Name>.layout) from which cmake/MakeLayout.py writes both sides:
# <Name>.layout.h, <Name>.layout.inc and, for segment rows, <Name>.layout.ld,
# in ${TAKT_LAYOUT_DIR}/<room>/. Every target includes them from the root of
# that directory ("x87emu/X87Frame.layout.h"), NASM and ld too.
#
# They are written while CMake configures, so that they stand before any
# compile; a changed table or generator makes the next build configure again.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(TAKT_LAYOUT_DIR ${CMAKE_BINARY_DIR}/layouts)
set(TAKT_LAYOUT_TOOL ${CMAKE_SOURCE_DIR}/cmake/MakeLayout.py)
include_directories(${TAKT_LAYOUT_DIR})

# takt_layout(table...): writes the generated forms of each table (a path
# relative to the calling folder).
function(takt_layout)
  foreach(table IN LISTS ARGN)
    get_filename_component(abs ${table} ABSOLUTE)
    execute_process(
      COMMAND ${Python3_EXECUTABLE} -B ${TAKT_LAYOUT_TOOL} ${abs} ${TAKT_LAYOUT_DIR} ${CMAKE_SOURCE_DIR}
      RESULT_VARIABLE status ERROR_VARIABLE message)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${message}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${abs} ${TAKT_LAYOUT_TOOL})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    string(REGEX REPLACE "\\.layout$" "" stem ${rel})
    set_property(GLOBAL APPEND PROPERTY TAKT_LAYOUT_INCLUDES ${TAKT_LAYOUT_DIR}/${stem}.layout.inc)
  endforeach()
endfunction()
