/*
 * Reads console lines, runs the command named by the first token, and prints record lists as
 * tab-separated tables. readCommand passes a typed line to doCommand, which other callers can also
 * give a line directly. Commands and answers share readLine and one input stream, so a question
 * asked inside a handler consumes the next line. For a table, the first record fixes the columns
 * and every row is then looked up by those names.
 */
#include "framework/Servant.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "framework/Meta.h"
#include "framework/MetaList.h"
#include "framework/MetaTag.h"
#include "framework/UIInterface.h"

Servant* currentServant = nullptr;

namespace {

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
}

void Servant::addCommand(const char* name, CommandHandler handler) {
    commands.add(new Command(name, handler));
}

char* Servant::nextToken(char* text, char** position) {
    return strtok_r(text, delimiters, position);
}

int Servant::readChar() {
    for (;;) {
        // An old EINTR left in errno would make a real read error look like an interruption and
        // repeat the loop without end.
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

bool Servant::readLine(char* buffer, int limit) {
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
        // With limit 255, a line of 254 characters has its newline taken here; otherwise the next
        // read would return an empty line. Of a 300-character line, 254 are returned now and 46
        // stay for the next read.
        c = readChar();
        if (c != '\n' && c != EOF)
            ungetc(c, input);
    }
    buffer[length] = '\0';
    // An empty line is a success, since c is then the newline. Text cut short by the end of input
    // is still delivered.
    return !(length == 0 && c == EOF);
}

bool Servant::readCommand() {
    printf("%s", prompt.get());
    fflush(stdout);
    char line[lineLimit + 1];
    if (!readLine(line, lineLimit))
        return false;
    doCommand(line);
    return true;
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

bool Servant::confirm(const char* question) {
    globalUI->println("%s?(y or n): ", question);
    fflush(stdout);
    char answer[answerLimit + 1];
    if (!readLine(answer, answerLimit))
        return true;
    // Just the first character counts: an empty line or a blank before the y means no.
    return answer[0] == 'y' || answer[0] == 'Y';
}

void Servant::quitCommand(Servant*, char*) {
    Servant* servant = currentServant;
    if (servant == nullptr)
        return;
    if (servant->confirm("Are you sure you want to exit"))
        servant->running = false;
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
