# The DOS side of the build: TAKT.EXE from C++ (g++ -m16) and NASM objects,
# linked by GNU ld with our script and turned into an MZ image by takt-mz.
#
# Rooms register their DOS sources with takt_dos_sources(); takt_dos_image()
# runs once at the end of the top-level CMakeLists and adds the target
# takt_exe, whose output is ${CMAKE_BINARY_DIR}/TAKT.EXE.

set(TAKT_DOS_CXX_FLAGS
  -std=c++20 -m16 -march=i386 -Os
  -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie
  -fno-stack-protector -fno-asynchronous-unwind-tables
  -fno-threadsafe-statics -fcf-protection=none -nostdlib
  -fexec-charset=CP866
  -Wall -Wextra
  -DTAKT_DOS=1)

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

function(takt_dos_image)
  get_property(cxx GLOBAL PROPERTY TAKT_DOS_CXX)
  get_property(asm GLOBAL PROPERTY TAKT_DOS_ASM)
  if(NOT cxx AND NOT asm)
    return()
  endif()
  set(objects)
  foreach(src IN LISTS cxx)
    _takt_dos_object(${src} obj)
    get_filename_component(dir ${obj} DIRECTORY)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_CXX_COMPILER} ${TAKT_DOS_CXX_FLAGS} -I${CMAKE_SOURCE_DIR}
              -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "DOS C++ ${src}"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  foreach(src IN LISTS asm)
    _takt_dos_object(${src} obj)
    get_filename_component(dir ${obj} DIRECTORY)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${NASM} -f elf32 -I${CMAKE_SOURCE_DIR}/ -MD ${obj}.d -MT ${obj}
              -o ${obj} ${src}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "DOS NASM ${src}"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()

  set(script ${CMAKE_SOURCE_DIR}/tools/TaktExe.ld)
  set(elf ${CMAKE_BINARY_DIR}/TAKT.elf)
  set(exe ${CMAKE_BINARY_DIR}/TAKT.EXE)
  add_custom_command(OUTPUT ${elf}
    COMMAND ld -m elf_i386 -nostdlib -z noexecstack -T ${script}
            -Map ${CMAKE_BINARY_DIR}/TAKT.map -o ${elf} ${objects}
    DEPENDS ${objects} ${script}
    COMMENT "DOS link TAKT.elf"
    VERBATIM)
  add_custom_command(OUTPUT ${exe}
    COMMAND takt-mz ${elf} ${exe}
    DEPENDS ${elf} takt-mz
    COMMENT "MZ image TAKT.EXE"
    VERBATIM)
  add_custom_target(takt_exe ALL DEPENDS ${exe})
  set_property(GLOBAL PROPERTY TAKT_EXE ${exe})
endfunction()
