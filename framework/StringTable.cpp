#include "framework/StringTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "framework/UIInterface.h"
#include "zqmin/threads/linux/zq_lock.h"

namespace {

const char emptyText[] = "";

// Characters of a text file with room to give back two of them.
class LineReader {
public:
    explicit LineReader(FILE* file) : file(file) {}

    int next() {
        if (held > 0) {
            return back[--held];
        }
        return std::getc(file);
    }
    void giveBack(int c) {
        if (c != EOF) {
            back[held++] = c;
        }
    }

    // Reads the next piece of a line into buffer (at most maxLength
    // characters, terminated, cut at its first carriage return) and answers
    // false at the end of the file.
    bool piece(char* buffer, int maxLength) {
        int length = 0;
        int c = next();
        if (c == EOF) {
            return false;
        }
        bool lineEnded = false;
        while (c != EOF) {
            if (c == '\n') {
                lineEnded = true;
                break;
            }
            buffer[length++] = static_cast<char>(c);
            if (length == maxLength) {
                break;
            }
            c = next();
        }
        if (!lineEnded && length == maxLength) {
            // A line that ends right after a whole piece is one line, not a
            // piece and an empty line: the texts after it keep their numbers,
            // with LF and CR LF endings alike.
            const int after = next();
            if (after == '\r') {
                const int second = next();
                if (second != '\n') {
                    giveBack(second);
                    giveBack(after);
                }
            } else if (after != '\n') {
                giveBack(after);
            }
        }
        buffer[length] = '\0';
        for (int i = 0; i < length; ++i) {
            if (buffer[i] == '\r') {
                buffer[i] = '\0';
                break;
            }
        }
        return true;
    }

private:
    FILE* file;
    int back[2] = {0, 0};
    int held = 0;
};

// Opens path for reading when it is a regular file, without waiting: a named
// pipe or a device would hold the reader until someone writes to it, and
// neither holds texts. Null for anything else.
FILE* openTextFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "r");
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
}

}  // namespace

StringTable::Entries::Entries(int n)
    : count(n < 0 ? 0 : n), texts(std::make_unique<std::atomic<const char*>[]>(count)) {
    for (int i = 0; i < count; ++i) {
        texts[i].store(emptyText, std::memory_order_relaxed);
    }
}

StringTable::StringTable() : current(nullptr) {}

StringTable::~StringTable() = default;

const char* StringTable::keep(const char* text) {
    if (text == nullptr || *text == '\0') {
        return emptyText;
    }
    texts.emplace_back(text);
    return texts.back().get();
}

void StringTable::publish(std::unique_ptr<Entries> fresh) {
    current.store(fresh.get(), std::memory_order_release);
    arrays.push_back(std::move(fresh));
}

void StringTable::alloc(int n) {
    zq_lock hold(&writeLock);
    publish(std::make_unique<Entries>(n));
}

void StringTable::set(int i, const char* text) {
    zq_lock hold(&writeLock);
    Entries* e = current.load(std::memory_order_relaxed);
    if (e == nullptr || i < 0 || i >= e->count) {
        return;
    }
    e->texts[i].store(keep(text), std::memory_order_release);
}

const char* StringTable::get(int i) const {
    const Entries* e = current.load(std::memory_order_acquire);
    if (e == nullptr || i < 0 || i >= e->count) {
        return nullptr;
    }
    return e->texts[i].load(std::memory_order_acquire);
}

int StringTable::count() const {
    const Entries* e = current.load(std::memory_order_acquire);
    return e == nullptr ? 0 : e->count;
}

int StringTable::load(const char* path) {
    if (path == nullptr) {
        return 0;
    }
    FILE* file = openTextFile(path);
    if (file == nullptr) {
        return 0;
    }
    zq_lock hold(&writeLock);
    // The new texts go into a copy of the present array, which replaces it
    // as a whole once the file is read: a reader sees either table, never a
    // half-loaded one.
    const Entries* old = current.load(std::memory_order_relaxed);
    std::unique_ptr<Entries> fresh;
    if (old != nullptr) {
        fresh = std::make_unique<Entries>(old->count);
        for (int i = 0; i < old->count; ++i) {
            fresh->texts[i].store(old->texts[i].load(std::memory_order_relaxed),
                                  std::memory_order_relaxed);
        }
    }
    const int lines = readLines(file, fresh.get());
    std::fclose(file);
    if (fresh) {
        publish(std::move(fresh));
    }
    return lines < 0 ? 0 : lines;
}

int StringTable::readLines(FILE* file, Entries* fresh, int limit) {
    LineReader reader(file);
    char line[maxLineLength + 1];
    int lines = 0;
    while ((limit < 0 || lines < limit) && reader.piece(line, maxLineLength)) {
        if (fresh && lines < fresh->count) {
            fresh->texts[lines].store(keep(line), std::memory_order_relaxed);
        }
        ++lines;
    }
    return std::ferror(file) ? -1 : lines;
}

bool StringTable::reload(const char* const* base, int n, const char* path) {
    if (path == nullptr) {
        return false;
    }
    FILE* file = openTextFile(path);
    if (file == nullptr) {
        return false;
    }
    zq_lock hold(&writeLock);
    auto fresh = std::make_unique<Entries>(n);
    for (int i = 0; i < fresh->count; ++i) {
        if (base != nullptr && base[i] != nullptr) {
            fresh->texts[i].store(keep(base[i]), std::memory_order_relaxed);
        }
    }
    // Only the lines that become texts are read: the lock is not held
    // across the rest of a file that may be of any length.
    const int lines = readLines(file, fresh.get(), fresh->count);
    std::fclose(file);
    // A file that breaks off while being read leaves the texts in use.
    if (lines < 0) {
        return false;
    }
    publish(std::move(fresh));
    return true;
}

void StringTable::print() const {
    const Entries* e = current.load(std::memory_order_acquire);
    if (e == nullptr || globalUI == nullptr) {
        return;
    }
    for (int i = 0; i < e->count; ++i) {
        globalUI->println("%s", e->texts[i].load(std::memory_order_acquire));
    }
}
