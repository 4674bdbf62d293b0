#include "framework/Servant.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "framework/Meta.h"
#include "framework/MetaList.h"
#include "framework/MetaTag.h"
#include "framework/UIInterface.h"

Servant* currentServant = nullptr;

namespace {

// Set while this thread runs a line that did not come from the console: its
// confirmations are answered yes instead of read from standard input.
thread_local bool runningRemoteLine = false;

// Whether stream holds read-ahead bytes (or pushed-back ones) that a read
// takes without asking the system for more.
bool hasBufferedInput(FILE* stream) {
#if defined(__GLIBC__)
    return stream->_IO_read_ptr < stream->_IO_read_end;
#else
    (void)stream;
    return false;
#endif
}

// Appends text to a table line of at most Servant::tableLineMax characters,
// cutting what would pass the limit.
void appendCut(std::string* line, const char* text) {
    if (text == nullptr)
        return;
    // The sizes are unsigned, so the comparison must come before the subtraction. A line of 250
    // characters leaves room for 5, and strnlen looks no further than that into text.
    const size_t room =
        line->size() < Servant::tableLineMax ? Servant::tableLineMax - line->size() : 0;
    line->append(text, strnlen(text, room));
}

}  // namespace

Servant::Servant() : prompt("> "), input(stdin) {}

Servant::~Servant() {
    while (void* command = commands.removeAt(0))
        delete static_cast<Command*>(command);
    const int readEnd = wakeRead.exchange(-1);
    const int writeEnd = wakeWrite.exchange(-1);
    if (readEnd >= 0)
        ::close(readEnd);
    if (writeEnd >= 0)
        ::close(writeEnd);
}

void Servant::addCommand(const char* name, CommandHandler handler) {
    commands.add(new Command(name, handler));
}

char* Servant::nextToken(char* text, char** position) {
    return strtok_r(text, delimiters, position);
}

bool Servant::enableWake() {
    if (wakeRead.load() >= 0)
        return true;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    wakeWrite = ends[1];
    wakeRead = ends[0];
    return true;
}

void Servant::wake() {
    const int fd = wakeWrite.load();
    if (fd < 0)
        return;
    // The byte stays in the pipe: every later wait sees it too. A full pipe
    // has been woken already.
    const char byte = 1;
    const int saved = errno;
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    errno = saved;
}

bool Servant::waitWoken(int ms) {
    const int fd = wakeRead.load();
    if (fd < 0) {
        if (ms > 0)
            poll(nullptr, 0, ms);
        return false;
    }
    struct pollfd woken = {fd, POLLIN, 0};
    const int n = poll(&woken, 1, ms);
    return n > 0 && (woken.revents & POLLIN) != 0;
}

void Servant::stop() {
    running = false;
    wake();
}

bool Servant::waitForInput() {
    const int wakeFd = wakeRead.load();
    const int inputFd = fileno(input);
    if (wakeFd < 0 || inputFd < 0 || hasBufferedInput(input))
        return true;
    for (;;) {
        struct pollfd fds[2] = {{wakeFd, POLLIN, 0}, {inputFd, POLLIN, 0}};
        const int n = poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return true;
        }
        if (fds[0].revents & POLLIN)
            return false;
        if (fds[1].revents != 0)
            return true;
    }
}

int Servant::readChar() {
    for (;;) {
        // A stop or a signal ends a read that waits for the user.
        if (!waitForInput())
            return EOF;
        errno = 0;
        const int c = getc(input);
        // A signal that interrupts the read is not the end of the input.
        if (c == EOF && ferror(input) && errno == EINTR) {
            clearerr(input);
            continue;
        }
        return c;
    }
}

bool Servant::readLine(char* buffer, int limit, int* taken) {
    clearerr(input);
    int length = 0;
    int c = EOF;
    while (length < limit - 1) {
        c = readChar();
        if (c == EOF || c == '\n')
            break;
        buffer[length++] = static_cast<char>(c);
    }
    // A full buffer still takes the newline that ends the line right there.
    if (length == limit - 1) {
        c = readChar();
        if (c != '\n' && c != EOF)
            ungetc(c, input);
    }
    buffer[length] = '\0';
    if (taken != nullptr)
        *taken = length;
    return !(length == 0 && c == EOF);
}

bool Servant::readCommand() {
    printf("%s", prompt.get());
    fflush(stdout);
    char line[lineLimit + 1];
    int length = 0;
    if (!readLine(line, lineLimit, &length))
        return false;
    doLine(line, static_cast<size_t>(length), false);
    return true;
}

void Servant::doLine(const char* text, size_t length, bool remote) {
    // A NUL byte would end the line's text early, and the command would run
    // on a part of what was given (a name cut at it, say): the line is
    // refused as a whole instead.
    if (memchr(text, '\0', length) != nullptr) {
        globalUI->println("%s", invalidLine);
        return;
    }
    const std::string line(text, length);
    if (remote)
        doRemoteCommand(line.c_str());
    else
        doCommand(line.c_str());
}

void Servant::doCommand(const char* line) {
    // The handler gets its own copy of the whole line to tokenise as it
    // likes; the second copy is cut up to find the command word.
    std::string whole(line != nullptr ? line : "");
    std::string words(whole);
    char* position = nullptr;
    // The separators include the double quote, so a line starting with "help" in quotes finds the
    // word help, while the handler still receives the quotes.
    const char* word = nextToken(words.data(), &position);
    if (word != nullptr) {
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(&commands, &cursor)) {
            Command* command = static_cast<Command*>(value);
            if (command->name == word) {
                command->handler(this, whole.data());
                return;
            }
        }
    }
    unknownCommand(whole.data());
}

void Servant::unknownCommand(const char*) {
    globalUI->println("Unrecognized command. type ? for help\n");
}

void Servant::doRemoteCommand(const char* line) {
    const bool outer = runningRemoteLine;
    runningRemoteLine = true;
    try {
        doCommand(line);
    } catch (...) {
        runningRemoteLine = outer;
        throw;
    }
    runningRemoteLine = outer;
}

bool Servant::confirm(const char* question) {
    globalUI->println("%s?(y or n): ", question);
    // Only the console's own read loop reads standard input: a line from
    // elsewhere has no one at the console to answer for it.
    if (runningRemoteLine)
        return true;
    fflush(stdout);
    char answer[answerLimit + 1];
    if (!readLine(answer, answerLimit))
        return true;
    return answer[0] == 'y' || answer[0] == 'Y';
}

void Servant::quitCommand(Servant*, char*) {
    Servant* servant = currentServant;
    if (servant == nullptr)
        return;
    if (servant->confirm("Are you sure you want to exit"))
        servant->stop();
}

void Servant::printList(MetaList* list) {
    if (list == nullptr)
        return;
    // The list's own lock, taken through its records so that the lock
    // analysis sees which mutex guards the walk.
    LLsafe* records = list->getList();
    records->lock();
    // The lock is already held, hence getUnlocked. No scope object releases it, so each way out
    // from here must call unlock.
    Meta* first = static_cast<Meta*>(records->getUnlocked(0));
    if (first == nullptr) {
        records->unlock();
        globalUI->println("None.");
        return;
    }
    std::vector<zq_str> columns;
    printHeader(first, &columns);
    LLNode* cursor = nullptr;
    int index = 0;
    while (void* record = LL::iterate(records, &cursor))
        printRow(static_cast<Meta*>(record), columns, index++);
    records->unlock();
}

void Servant::printHeader(Meta* first, std::vector<zq_str>* columns) {
    std::string line;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(first->getTags(), &cursor)) {
        if (static_cast<int>(columns->size()) >= maxColumns)
            break;
        MetaTag* tag = static_cast<MetaTag*>(value);
        const char* shown = tag->displayName();
        if (shown == nullptr || shown[0] == '\0' || tag->getName() == nullptr)
            continue;
        // The row lookup needs the tag's name while the header shows its display text, so a tag
        // lacking either gets no column. Both are added together to keep cells under their
        // headings.
        columns->emplace_back(tag->getName());
        appendCut(&line, shown);
        appendCut(&line, "\t");
    }
    globalUI->println("%s", line.c_str());
}

void Servant::printRow(Meta* record, const std::vector<zq_str>& columns, int index) {
    char number[24];
    snprintf(number, sizeof number, "(%d) ", index + 1);
    std::string line;
    appendCut(&line, number);
    char value[tableLineMax + 1];
    for (const zq_str& column : columns) {
        // The value buffer is reused for each column, so its text must be appended before the next
        // lookup.
        appendCut(&line, record->getTagString(column.get(), value, sizeof value));
        appendCut(&line, "\t");
    }
    globalUI->println("%s", line.c_str());
}
