// HelpCommand: the console's "?", the help text that describes the commands
// a user types (not the silent ones, the collection and link downloads or the
// self-tests).
#pragma once

class Servant;

class HelpCommand {
public:
    // Prints every help line through the output sink, in order.
    static void help(Servant* servant, char* line);
    // The lines, in order; the last begins with "\n".
    static const char* const lines[];
    static const int lineCount;
};
