#include "framework/StrtokTest.h"

#include <cstring>

#include "framework/UIInterface.h"
#include "zqmin/string/zq_string.h"

namespace {

const char* const delimiters = " ,_-.(){}[]!?<>\t\n";

// Reads the tokens of text from pos on into a buffer of bufferSize bytes,
// one for each expected text, then expects no further token. pos is left
// where the last read stopped.
bool tokens(const char* text, int* pos, int bufferSize, const char* const* expected, int count,
            bool thenNone) {
    char buffer[256];
    for (int i = 0; i < count; ++i) {
        *pos = zq_get_token(text, delimiters, *pos, buffer, bufferSize);
        if (*pos == 0 || strcmp(buffer, expected[i]) != 0)
            return false;
    }
    if (!thenNone)
        return true;
    return zq_get_token(text, delimiters, *pos, buffer, 256) == 0;
}

}  // namespace

bool StrtokTest::run() {
    globalUI->println(" zq_strtok test:");
    int pos = 0;
    const char* const hello[] = {"Hello", "OUT", "THere"};
    if (!tokens("Hello OUT THere", &pos, 256, hello, 3, true))
        return false;
    pos = 0;
    const char* const brackets[] = {"Hello", "test"};
    if (!tokens(".)Hello(test]]]]", &pos, 256, brackets, 2, true))
        return false;
    const char* const text = "longstringofrandomwordsoverflowthebuffer";
    pos = 0;
    if (!tokens(text, &pos, 256, &text, 1, true))
        return false;
    pos = 0;
    const char* const head[] = {"long"};
    if (!tokens(text, &pos, 5, head, 1, false))
        return false;
    const char* const rest[] = {"stringofrandomwordsoverflowthebuffer"};
    if (!tokens(text, &pos, 256, rest, 1, true))
        return false;
    char buffer[256];
    return zq_get_token(".!!{} ____", delimiters, 0, buffer, 256) == 0;
}
