/*
 * Splits a command line once, in the constructor, into tokens and the verbatim rest, then converts
 * tokens on request. Two number readings exist: a lenient one that takes leading digits and
 * clamps, and a strict one that refuses anything but a whole int.
 */
#include "console/CommandArgs.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "framework/Servant.h"

CommandArgs::CommandArgs(const char* line) {
    if (line == nullptr)
        return;
    // Tokenising works on a copy, because the rest is cut from the untouched line afterwards.
    std::string words(line);
    char* position = nullptr;
    for (char* word = Servant::nextToken(words.data(), &position); word != nullptr;
         word = Servant::nextToken(nullptr, &position))
        tokens.emplace_back(word);

    // The command word is the first run of non-delimiters; the rest starts
    // after the single delimiter that follows it.
    const char* cursor = line + strspn(line, Servant::delimiters);
    cursor += strcspn(cursor, Servant::delimiters);
    // "name Bob, Jr" gives the tokens name, Bob and Jr but the rest "Bob, Jr"; "name " has no
    // rest.
    if (*cursor != '\0' && cursor[1] != '\0') {
        restText = cursor + 1;
        hasRest = true;
    }
}

const char* CommandArgs::token(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    return tokens[index].c_str();
}

int CommandArgs::number(int index) const {
    return toNumber(token(index));
}

bool CommandArgs::wholeNumber(int index, int* out) const {
    return isWholeNumber(token(index), out);
}

bool CommandArgs::isWholeNumber(const char* text, int* out) {
    if (text == nullptr)
        return false;
    const char* digits = text[0] == '+' || text[0] == '-' ? text + 1 : text;
    // strtoll would skip leading blanks; this test refuses them, along with a lone sign.
    if (*digits < '0' || *digits > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const long long value = strtoll(text, &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || value > INT_MAX || value < INT_MIN)
        return false;
    *out = static_cast<int>(value);
    return true;
}

int CommandArgs::entryNumber(int index) const {
    int value = 0;
    // "3" gives 3, while "0", "-3" and "3x" give 0.
    return wholeNumber(index, &value) && value > 0 ? value : 0;
}

// "12x" reads as 12 and "abc" as 0.
int CommandArgs::toNumber(const char* text) {
    if (text == nullptr)
        return 0;
    errno = 0;
    const long value = strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}
