# Turns a binary file into a C++ source holding it as an array.
# Used as: cmake -DINPUT=f.bin -DOUTPUT=f.cpp -DNAME=kSymbol -P EmbedBinary.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" len)
math(EXPR size "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT}
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <cstddef>\n#include <cstdint>\n"
  "namespace pc {\nextern const uint8_t ${NAME}[] = {${bytes}};\n"
  "extern const size_t ${NAME}Size = ${size};\n}\n")
