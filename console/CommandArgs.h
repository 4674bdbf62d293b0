// CommandArgs: the arguments of one console command line. Tokens are split
// at the interpreter's delimiters (blank, comma, tab, newline, double quote);
// the rest of the line is everything after the command word and the one
// delimiter that ends it, taken verbatim. Every command handler reads its
// arguments through this class, so that all of them count and read them the
// same way, and each line keeps its own tokenising state (the remote
// controller runs lines on another thread).
#pragma once

#include <string>
#include <vector>

class CommandArgs {
public:
    explicit CommandArgs(const char* line);

    // The index-th token, the command word being 0; null when missing.
    const char* token(int index) const;
    // The number of tokens, the command word included.
    int count() const { return static_cast<int>(tokens.size()); }
    // The rest of the line; null when nothing follows the delimiter after the
    // command word (or there is no such delimiter).
    const char* rest() const { return hasRest ? restText.c_str() : nullptr; }
    // The index-th token as a decimal number; a missing token or a text that
    // is no number reads as 0, and one beyond the int range as its limit.
    int number(int index) const;

    // text as a decimal number, as number reads it.
    static int toNumber(const char* text);
    // The index-th token when it is a whole decimal number and nothing else
    // (an optional sign, then digits) within the int range; false (out left
    // alone) for a missing token or any other text.
    bool wholeNumber(int index, int* out) const;
    static bool isWholeNumber(const char* text, int* out);
    // The index-th token as the number of an entry of a view (from 1): the
    // number when the token is a whole number above 0, otherwise 0, which no
    // entry has.
    int entryNumber(int index) const;

private:
    std::vector<std::string> tokens;
    std::string restText;
    bool hasRest = false;
};
