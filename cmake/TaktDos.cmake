# The DOS side of the build: TAKT.EXE from C++ (g++ -m16) and NASM objects,
# linked by GNU ld with our script and turned into an MZ image by takt-mz.
#
# Rooms register their DOS sources with takt_dos_sources(); takt_dos_executable()
# links a program from them at the end of the configure run; TAKT.EXE is
# target takt_exe, output ${CMAKE_BINARY_DIR}/TAKT.EXE.

set(TAKT_DOS_CXX_FLAGS
  -std=c++20 -m16 -march=i386 -Os
  -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie
  -fno-stack-protector -fno-asynchronous-unwind-tables
  -fno-threadsafe-statics -fcf-protection=none -nostdlib
  -fexec-charset=CP866
  -Wall -Wextra
  -DTAKT_DOS=1
  -I${TAKT_LAYOUT_DIR})  # the generated layouts (cmake/TaktLayout.cmake)

# NASM 2.16's -MD leaves %include files out of the dependency file (and -M
# cannot preprocess %rep counts made of equ values), so every NASM object
# depends on every include file of the rooms that hold NASM code and on
# every generated layout (cmake/TaktLayout.cmake).
file(GLOB TAKT_NASM_INCLUDES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/runtime/*.inc ${CMAKE_SOURCE_DIR}/timer/*.inc
  ${CMAKE_SOURCE_DIR}/kernels/*.inc ${CMAKE_SOURCE_DIR}/kernels2/*.inc)

function(takt_dos_sources)
  cmake_parse_arguments(ARG "" "" "CXX;ASM" ${ARGN})
  foreach(f IN LISTS ARG_CXX)
    get_filename_component(abs ${f} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY TAKT_DOS_CXX ${abs})
  endforeach()
  foreach(f IN LISTS ARG_ASM)
    get_filename_component(abs ${f} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY TAKT_DOS_ASM ${abs})
  endforeach()
endfunction()

# Object path for a source: dos/<path relative to the source root>.o
function(_takt_dos_object src out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
  set(${out} ${CMAKE_BINARY_DIR}/dos/${rel}.o PARENT_SCOPE)
endfunction()

# Adds the rule that compiles or assembles `src` (once per source) and
# returns its object.
function(_takt_dos_compile src out)
  _takt_dos_object(${src} obj)
  set(${out} ${obj} PARENT_SCOPE)
  get_property(done GLOBAL PROPERTY TAKT_DOS_COMPILED)
  if(src IN_LIST done)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY TAKT_DOS_COMPILED ${src})
  set_property(GLOBAL APPEND PROPERTY TAKT_DOS_OBJECTS ${obj})
  get_filename_component(dir ${obj} DIRECTORY)
  if(src MATCHES "\\.asm$")
    get_property(layouts GLOBAL PROPERTY TAKT_LAYOUT_INCLUDES)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${NASM} -f elf32 -I${CMAKE_SOURCE_DIR}/ -I${TAKT_LAYOUT_DIR}/ -MD ${obj}.d -MT ${obj}
              -o ${obj} ${src}
      DEPENDS ${src} ${TAKT_NASM_INCLUDES} ${layouts}
      DEPFILE ${obj}.d
      COMMENT "DOS NASM ${src}"
      VERBATIM)
  else()
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_CXX_COMPILER} ${TAKT_DOS_CXX_FLAGS} -I${CMAKE_SOURCE_DIR}
              -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "DOS C++ ${src}"
      VERBATIM)
  endif()
endfunction()

# takt_dos_executable(NAME name [SOURCES extra...] [WITHOUT registered...])
#   A DOS program ${CMAKE_BINARY_DIR}/<name>.EXE (target <name in lower case>_exe) from all
#   registered sources, without those listed after WITHOUT (say, the
#   program's entry, for a test program with its own), plus the extra
#   sources (.cpp or .asm). Takes effect at the end of the configure run,
#   once every room has registered its sources, so any CMakeLists may call it.
function(takt_dos_executable)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;WITHOUT" ${ARGN})
  set(extra)
  foreach(f IN LISTS ARG_SOURCES)
    get_filename_component(abs ${f} ABSOLUTE)
    list(APPEND extra ${abs})
  endforeach()
  set(without)
  foreach(f IN LISTS ARG_WITHOUT)
    get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
    list(APPEND without ${abs})
  endforeach()
  # A deferred call reads its arguments' variables when it runs, not now:
  # EVAL puts the values themselves into the call.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]]
    CALL _takt_dos_link [[${ARG_NAME}]] [[${extra}]] [[${without}]])")
endfunction()

function(_takt_dos_link name extra without)
  get_property(cxx GLOBAL PROPERTY TAKT_DOS_CXX)
  get_property(asm GLOBAL PROPERTY TAKT_DOS_ASM)
  set(sources ${cxx} ${asm})
  if(without)
    list(REMOVE_ITEM sources ${without})
  endif()
  list(APPEND sources ${extra})
  set(objects)
  foreach(src IN LISTS sources)
    _takt_dos_compile(${src} obj)
    list(APPEND objects ${obj})
  endforeach()

  set(script ${CMAKE_SOURCE_DIR}/link/TaktExe.ld)
  set(elf ${CMAKE_BINARY_DIR}/${name}.elf)
  set(exe ${CMAKE_BINARY_DIR}/${name}.EXE)
  add_custom_command(OUTPUT ${elf}
    COMMAND ld -m elf_i386 -nostdlib -z noexecstack -L ${TAKT_LAYOUT_DIR} -T ${script}
            -Map ${CMAKE_BINARY_DIR}/${name}.map -o ${elf} ${objects}
    DEPENDS ${objects} ${script} ${TAKT_LAYOUT_DIR}/link/Segments.layout.ld
    COMMENT "DOS link ${name}.elf"
    VERBATIM)
  add_custom_command(OUTPUT ${exe}
    COMMAND takt-mz ${elf} ${exe}
    DEPENDS ${elf} takt-mz
    COMMENT "MZ image ${name}.EXE"
    VERBATIM)
  string(TOLOWER ${name} target)
  add_custom_target(${target}_exe ALL DEPENDS ${exe})
  set_property(GLOBAL APPEND PROPERTY TAKT_DOS_PROGRAMS ${target}_exe)
endfunction()

# Objects shared by several programs are built once, by one target that
# every program waits for: with Makefiles, each target that needs a custom
# command's output would otherwise build it itself, side by side in a
# parallel build, and a link could read an object while it is rewritten.
# Runs deferred after every program's link rule (see the top-level file).
function(takt_dos_finish)
  get_property(objects GLOBAL PROPERTY TAKT_DOS_OBJECTS)
  get_property(programs GLOBAL PROPERTY TAKT_DOS_PROGRAMS)
  if(NOT objects)
    return()
  endif()
  add_custom_target(takt_dos_objects DEPENDS ${objects})
  foreach(program IN LISTS programs)
    add_dependencies(${program} takt_dos_objects)
  endforeach()
endfunction()
