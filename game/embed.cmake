# embed.cmake -- writes a file's bytes as a C++ array: cmake -DIN=file -DOUT=source -P embed.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" length)
math(EXPR bytes "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" body "${body}")
file(WRITE ${OUT} "// Generated from the launcher icon by game/embed.cmake: the window's icon.\n"
                  "#include <cstddef>\n"
                  "extern const unsigned char kWindowIconPng[] = {\n${body}};\n"
                  "extern const std::size_t kWindowIconPngSize = ${bytes};\n")
