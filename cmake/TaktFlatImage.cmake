# takt_flat_image(NAME name SOURCE source)
#   Assembles a flat image of NASM routines of the DOS program for a host
#   test to call in Unicorn (tests/support/NasmRoutines.h): the source, a
#   table of routine offsets and the room's include files with stand-ins
#   for what they call, becomes ${CMAKE_CURRENT_BINARY_DIR}/<name>.bin,
#   built by target <name>; takt_flat_image_for(target name [DEFINE macro])
#   gives a test program its path as a string macro, TAKT_FLAT unless
#   named. Includes are read from the source
#   root and the generated layouts; NASM 2.16's -MD leaves %include files
#   out in -f bin, so the image depends on every include file of the rooms
#   that hold NASM and on every generated layout.
file(GLOB TAKT_ROOM_NASM_INCLUDES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/real48/*.inc ${CMAKE_SOURCE_DIR}/driver/*.inc
  ${CMAKE_SOURCE_DIR}/timer/*.inc ${CMAKE_SOURCE_DIR}/runtime/*.inc)

function(takt_flat_image)
  cmake_parse_arguments(ARG "" "NAME;SOURCE" "" ${ARGN})
  get_filename_component(source ${ARG_SOURCE} ABSOLUTE)
  get_property(layouts GLOBAL PROPERTY TAKT_LAYOUT_INCLUDES)
  set(image ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.bin)
  add_custom_command(OUTPUT ${image}
    COMMAND ${NASM} -f bin -I${CMAKE_SOURCE_DIR}/ -I${TAKT_LAYOUT_DIR}/ -o ${image} ${source}
    DEPENDS ${source} ${TAKT_ROOM_NASM_INCLUDES} ${layouts}
    COMMENT "NASM flat image ${ARG_NAME}"
    VERBATIM)
  add_custom_target(${ARG_NAME} DEPENDS ${image})
endfunction()

function(takt_flat_image_for target name)
  cmake_parse_arguments(ARG "" "DEFINE" "" ${ARGN})
  if(NOT ARG_DEFINE)
    set(ARG_DEFINE TAKT_FLAT)
  endif()
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINE}="${CMAKE_CURRENT_BINARY_DIR}/${name}.bin")
  add_dependencies(${target} ${name})
endfunction()
