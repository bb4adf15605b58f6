# Run with -DINPUT= -DOUTPUT= -DSYMBOL=; writes a source defining `std::string_view SYMBOL`.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Break the initialiser into lines of 16 bytes to keep compilers and editors happy.
string(REGEX REPLACE "((('[^']+'),){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n#include <string_view>\n\nnamespace {\nconstexpr char data[${size} + 1] = {\n${bytes}'\\0'};\n}  // namespace\n\nextern const std::string_view ${SYMBOL}{data, ${size}};\n")
