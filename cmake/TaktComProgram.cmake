# takt_com_program(OUTPUT file SOURCE source)
#   Assembles one of the small DOS programs of the tests and benchmarks
#   (a .COM, or an MZ laid out by hand) with NASM. The source may include
#   files beside itself, the library every such program shares,
#   tests/support/ComDefs.inc and ComLib.inc, and the DOS program's own
#   NASM from the source root ("runtime/ProcessorCheck.inc"), to run a
#   piece of it by itself.
file(GLOB TAKT_COM_LIBRARY CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.inc)

function(takt_com_program)
  cmake_parse_arguments(ARG "" "OUTPUT;SOURCE" "" ${ARGN})
  get_filename_component(source ${ARG_SOURCE} ABSOLUTE)
  get_filename_component(dir ${source} DIRECTORY)
  get_filename_component(name ${ARG_OUTPUT} NAME)
  file(GLOB beside ${dir}/*.inc)
  add_custom_command(OUTPUT ${ARG_OUTPUT}
    COMMAND ${NASM} -f bin -I${dir}/ -I${CMAKE_SOURCE_DIR}/tests/support/ -I${CMAKE_SOURCE_DIR}/
            -o ${ARG_OUTPUT} ${source}
    # Listed by hand: NASM 2.16's -MD leaves %include files out in -f bin.
    DEPENDS ${source} ${beside} ${TAKT_COM_LIBRARY} ${TAKT_ROOM_NASM_INCLUDES}
    COMMENT "DOS program ${name}"
    VERBATIM)
endfunction()
