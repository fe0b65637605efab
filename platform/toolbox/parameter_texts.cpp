// The parameter texts ^0 to ^3 and the decimal text of numbers, as length-prefixed strings.
#include <cstdio>
#include <cstring>

#include "Carbon.h"
#include "param_text.h"
#include "toolbox/utf8_text.h"

// Sets ^0 to ^3 from Mac OS Roman length-prefixed strings; a null string sets an empty text.
void ParamText(ConstStr255Param param0, ConstStr255Param param1, ConstStr255Param param2,
               ConstStr255Param param3) {
    const ConstStr255Param params[] = {param0, param1, param2, param3};
    for (int i = 0; i < 4; ++i) plat::setParamText(i, plat::pascalStringToUtf8(params[i]));
}

// The decimal digits of a number, with '-' before a negative one.
void NumToString(long theNum, Str255 theString) {
    if (!theString)
        return;
    char digits[32];
    int length = std::snprintf(digits, sizeof digits, "%ld", theNum);
    theString[0] = static_cast<unsigned char>(length);
    std::memcpy(theString + 1, digits, std::size_t(length));
}
