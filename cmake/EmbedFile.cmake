# cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=Name -P EmbedFile.cmake
# Writes a function "QByteArray Name()" that returns the input file's bytes.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n#include <QByteArray>\n\nnamespace {\nconst unsigned char kData[] = {${bytes}};\n}\n\nQByteArray ${SYMBOL}()\n{\n    return QByteArray::fromRawData(reinterpret_cast<const char*>(kData), ${size});\n}\n")
