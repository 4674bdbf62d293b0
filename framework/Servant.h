// Servant: the console's command interpreter. It prints a prompt, reads one
// line from standard input and runs the registered command whose word is the
// line's first token, handing it the whole line. It also asks yes/no
// questions and prints record lists as tables for the console commands.
//
// Lines are run from the main thread (typed lines, start-up arguments) and
// from the socket-loop thread (the remote controller's command lines), so
// tokenising keeps its position in the caller's own variable, never in
// shared state.
#pragma once

#include <atomic>
#include <cstdio>
#include <vector>

#include "framework/Command.h"
#include "framework/containers/LL.h"
#include "zqmin/string/zq_str.h"

class Meta;
class MetaList;

class Servant {
public:
    // The characters that separate tokens: blank, comma, tab, newline and
    // double quote.
    static constexpr const char* delimiters = " ,\t\n\"";
    // A command line is read into 256 bytes with a limit of 255: at most 254
    // characters; the rest of a longer line is read as the next line.
    static constexpr int lineLimit = 255;
    // What a line holding a NUL byte gets instead of being run.
    static constexpr const char* invalidLine = "Invalid arguments.";
    // An answer to a question: at most 81 characters.
    static constexpr int answerLimit = 82;
    // A table line holds at most 255 characters; what would pass is cut.
    static constexpr int tableLineMax = 255;
    // The most columns a table takes from its first record.
    static constexpr int maxColumns = 254;

    // No commands, the prompt "> ", running.
    Servant();
    // Deletes every registered command.
    virtual ~Servant();
    Servant(const Servant&) = delete;
    Servant& operator=(const Servant&) = delete;

    // Appends a command; the order of registration is the order of matching.
    void addCommand(const char* name, CommandHandler handler);

    // Prints the prompt, reads one line and runs it. False, without running
    // anything, when standard input had ended before a line could be read.
    bool readCommand();
    // Runs line: the first command whose word equals the first token gets a
    // copy of the whole line; an empty line or an unknown word goes to
    // unknownCommand.
    void doCommand(const char* line);
    // Runs the length bytes of text as a line, from elsewhere (the remote
    // controller's) when remote is set; a line holding a NUL byte is not run
    // and prints invalidLine.
    void doLine(const char* text, size_t length, bool remote);
    // Runs a line that did not come from the console (the remote
    // controller's): nothing it runs reads standard input, and a
    // confirmation it asks for counts as yes.
    void doRemoteCommand(const char* line);
    // Prints the unknown-command line.
    virtual void unknownCommand(const char* line);

    // Asks "<question>?(y or n): " and reads an answer: true when it begins
    // with "y" or "Y". An answer that meets the end of standard input counts
    // as yes, so that ending the input always lets the client stop.
    bool confirm(const char* question);

    // Prints list as a table: "None." when it is empty, otherwise a header of
    // the first record's tags and one numbered row per record. The list's
    // lock is held for the header and the rows, so a concurrent change never
    // gives a header of one record and rows of another list. Null prints
    // nothing.
    void printList(MetaList* list);
    // Fills columns with the names of first's tags that have a display text
    // (at most maxColumns) and prints the header line.
    void printHeader(Meta* first, std::vector<zq_str>* columns);
    // Prints the row "(<index + 1>) " and the record's text for each column.
    void printRow(Meta* record, const std::vector<zq_str>& columns, int index);

    // The handler of "q": asks "Are you sure you want to exit" on the current
    // interpreter and stops it when the answer is yes.
    static void quitCommand(Servant* servant, char* line);

    // Clears the running flag and wakes a read of standard input that is
    // waiting, so that the read-eval loop ends without another line.
    void stop();
    // Makes the reads of standard input wakeable: from now on stop() and
    // wake() end a read that waits for input. Main thread, before the
    // reads; false when no wake-up channel could be made.
    bool enableWake();
    // Wakes a waiting read (and every later one). Async-signal-safe: one
    // write to a pipe.
    void wake();
    // Waits up to ms milliseconds (-1: without limit) for wake(); true when
    // woken.
    bool waitWoken(int ms);

    // One step of tokenising text with the delimiter set: pass the text on
    // the first call and null afterwards; position keeps the place. Leading
    // delimiters are skipped; null when no token is left.
    static char* nextToken(char* text, char** position);

    // Where lines and answers are read from; standard input unless a test
    // gives another stream.
    void setInput(FILE* stream) { input = stream; }

    zq_str prompt;
    // Set at construction and cleared once, by "q" or the remote controller's
    // stop command; the read-eval loop runs while it is set. Written by the
    // main and the socket-loop threads, read by the main thread.
    std::atomic<bool> running{true};

protected:
    // Command* in registration order, owned.
    LL commands;

private:
    // Reads at most limit - 1 characters of one line into buffer, consuming
    // the newline when it follows them; a longer line leaves its rest for
    // the next read. False when the input ended before any character. The
    // number of characters taken goes to taken (NUL bytes among them).
    bool readLine(char* buffer, int limit, int* taken = nullptr);
    // The next character of the input, or EOF at its end, on a read error or
    // once woken.
    int readChar();
    // Waits until the input has a byte to read or the wake-up channel was
    // written; false when woken.
    bool waitForInput();

    FILE* input;
    // The wake-up channel, a pipe: -1 until enableWake. Written by wake()
    // from any thread or a signal handler.
    std::atomic<int> wakeRead{-1};
    std::atomic<int> wakeWrite{-1};
};

// The interpreter that typed lines, start-up arguments and the remote
// controller's lines go to; set by the console's interpreter when it is built.
extern Servant* currentServant;
