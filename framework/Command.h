// Command: one entry of the command interpreter's table, a command word and
// the handler that runs a line starting with it.
#pragma once

#include "zqmin/string/zq_str.h"

class Servant;

// A handler gets the interpreter and a modifiable copy of the whole line,
// command word included; it prints its own messages and returns nothing.
using CommandHandler = void (*)(Servant* servant, char* line);

class Command {
public:
    Command(const char* name, CommandHandler handler);
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // The command word, compared byte for byte with a line's first token.
    zq_str name;
    CommandHandler handler;
};
