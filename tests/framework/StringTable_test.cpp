#include "framework/StringTable.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "framework/UIInterface.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

// Keeps every printed line instead of writing it.
class CapturingUI : public UIInterface {
public:
    void println(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        // Text past 4,095 characters would be cut here, which the short entries of the print test
        // never reach.
        char buffer[4096];
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        // No lock guards lines, so this object suits printing from one thread only.
        lines.push_back(buffer);
    }
    std::vector<std::string> lines;
};

// A table of 78 entries holding "builtin <n>" in entries 1 to 77, as the
// client fills it before it loads a language file.
void fillBuiltins(StringTable& table) {
    table.alloc(78);
    // Starting at 1 leaves entry 0 as alloc made it, the empty text, which
    // MissingFileChangesNothing checks.
    for (int i = 1; i < 78; ++i) {
        table.set(i, ("builtin " + std::to_string(i)).c_str());
    }
}

std::string numberedLines(int n, const char* end) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += "line " + std::to_string(i) + end;
    }
    return out;
}

}  // namespace

TEST(StringTable, UnsizedTableHasNoEntries) {
    StringTable table;
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(table.get(0), nullptr);
    // Setting a text must not make the table grow; only alloc gives it entries.
    table.set(0, "x");
    EXPECT_EQ(table.get(0), nullptr);

    TempDir dir;
    writeFile(dir.file("l.str"), "a\nb\n");
    EXPECT_EQ(table.load(dir.file("l.str").c_str()), 2);  // read and counted
    EXPECT_EQ(table.get(0), nullptr);
}

TEST(StringTable, SizedSetAndGet) {
    StringTable table;
    table.alloc(78);
    EXPECT_EQ(table.count(), 78);
    EXPECT_STREQ(table.get(0), "");
    EXPECT_STREQ(table.get(77), "");
    EXPECT_EQ(table.get(78), nullptr);
    EXPECT_EQ(table.get(-1), nullptr);
    table.set(3, "three");
    // With 78 entries the valid indexes are 0 to 77, so 78 and -1 are the nearest ones outside.
    table.set(78, "ignored");
    table.set(-1, "ignored");
    EXPECT_STREQ(table.get(3), "three");
    // A null text is stored as an empty one, so get still returns a string and not null.
    table.set(3, nullptr);
    EXPECT_STREQ(table.get(3), "");

    table.set(5, "five");
    table.alloc(4);  // a new size replaces every entry by an empty text
    EXPECT_EQ(table.count(), 4);
    EXPECT_STREQ(table.get(3), "");
    EXPECT_EQ(table.get(5), nullptr);
}

TEST(StringTable, LanguageFilesWithEitherLineEnd) {
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"LF", "a\nb\nc\n"},
        {"CRLF", "a\r\nb\r\nc\r\n"},
        {"no final line end", "a\nb\r\nc"},
        {"text cut at a carriage return", "a\rjunk\nb\r\nc\r\r\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file("l.str"), c.content);
        StringTable table;
        fillBuiltins(table);
        // All four contents count as three lines. In the last one "a\rjunk\n" is a single line
        // whose text stops at the CR, and "c\r\r\n" likewise gives "c".
        EXPECT_EQ(table.load(dir.file("l.str").c_str()), 3);
        EXPECT_STREQ(table.get(0), "a");
        EXPECT_STREQ(table.get(1), "b");
        EXPECT_STREQ(table.get(2), "c");
        EXPECT_STREQ(table.get(3), "builtin 3");
        EXPECT_STREQ(table.get(77), "builtin 77");
    }
}

TEST(StringTable, EmptyLinesEmptyTheirTexts) {
    TempDir dir;
    writeFile(dir.file("l.str"), "\n\r\nx\n");
    StringTable table;
    fillBuiltins(table);
    EXPECT_EQ(table.load(dir.file("l.str").c_str()), 3);
    // Entry 1 held "builtin 1" before, so the empty text shows that the line "\r\n" really
    // overwrote it. Entry 0 was empty already and would prove nothing.
    EXPECT_STREQ(table.get(1), "");
    EXPECT_STREQ(table.get(2), "x");
}

TEST(StringTable, LinesBeyondTheTableAreCountedNotStored) {
    TempDir dir;
    writeFile(dir.file("l.str"), numberedLines(100, "\n"));
    StringTable table;
    fillBuiltins(table);
    EXPECT_EQ(table.load(dir.file("l.str").c_str()), 100);
    EXPECT_STREQ(table.get(77), "line 77");
    EXPECT_EQ(table.get(78), nullptr);
}

TEST(StringTable, LongLinesAreReadInPiecesOf1023) {
    // The later texts move down by one entry per extra piece.
    struct Case {
        const char* name;
        size_t length;
        const char* end;
        std::vector<size_t> pieces;
    } cases[] = {
        {"2,000 with LF", 2000, "\n", {1023, 977}},
        {"2,000 with CRLF", 2000, "\r\n", {1023, 977}},
        {"1,024 with LF", 1024, "\n", {1023, 1}},
        {"1,023 with LF", 1023, "\n", {1023}},
        {"1,023 with CRLF", 1023, "\r\n", {1023}},
        {"2,046 with CRLF", 2046, "\r\n", {1023, 1023}},
        {"1,023 at the end of the file", 1023, "", {1023}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string longLine;
        // The letters repeat every 26 bytes and 1,023 is no multiple of 26, so the second piece
        // starts with 'j' and a boundary that is off by one shows up.
        for (size_t i = 0; i < c.length; ++i) {
            longLine += static_cast<char>('a' + i % 26);
        }
        // An empty end marks the case where the long line closes the file, so no "after" line
        // follows it.
        const bool last = *c.end == '\0';
        writeFile(dir.file("l.str"), "first\n" + longLine + c.end + (last ? "" : "after\n"));
        StringTable table;
        fillBuiltins(table);
        // Counts "first", the pieces and "after": 2,000 bytes give 1 + 2 + 1 = 4.
        const int expected = static_cast<int>(1 + c.pieces.size() + (last ? 0 : 1));
        EXPECT_EQ(table.load(dir.file("l.str").c_str()), expected);
        EXPECT_STREQ(table.get(0), "first");
        size_t at = 0;
        for (size_t p = 0; p < c.pieces.size(); ++p) {
            EXPECT_EQ(std::string(table.get(static_cast<int>(1 + p))),
                      longLine.substr(at, c.pieces[p]))
                << "piece " << p;
            at += c.pieces[p];
        }
        if (!last) {
            EXPECT_STREQ(table.get(static_cast<int>(1 + c.pieces.size())), "after");
        }
    }
}

TEST(StringTable, CarriageReturnRightAfterAWholePieceStartsTheNextPiece) {
    // Only CR LF ends the line there; a lone CR begins the next piece, whose
    // text it ends at once.
    TempDir dir;
    const std::string piece(1023, 'p');
    // The first piece takes the 1,023 bytes. The second is "\rrest", cut to an empty text by its
    // leading CR, so "after" lands in entry 2.
    writeFile(dir.file("l.str"), piece + "\rrest\nafter\n");
    StringTable table;
    fillBuiltins(table);
    EXPECT_EQ(table.load(dir.file("l.str").c_str()), 3);
    EXPECT_EQ(std::string(table.get(0)), piece);
    EXPECT_STREQ(table.get(1), "");
    EXPECT_STREQ(table.get(2), "after");
}

TEST(StringTable, MissingFileChangesNothing) {
    TempDir dir;
    StringTable table;
    fillBuiltins(table);
    EXPECT_EQ(table.load(dir.file("missing.str").c_str()), 0);
    EXPECT_EQ(table.load(nullptr), 0);
    EXPECT_STREQ(table.get(0), "");
    EXPECT_STREQ(table.get(1), "builtin 1");
}

// A named pipe, a directory and a device hold no texts: each counts as a file
// that cannot be opened, the table stays as it was, and nothing waits for a
// writer that never comes.
TEST(StringTable, OnlyARegularFileIsReadAndNoneIsWaitedOn) {
    TempDir dir;
    const std::string pipe = dir.file("pipe.str");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("folder.str").c_str(), 0700), 0);
    const char* const base[] = {nullptr, "builtin 1"};
    // Whether the call run by f ends within 10 s; when it does not, the pipe
    // is opened and closed (which leaves its reader at the pipe's end), so
    // that the waiting open goes on and the test can end.
    auto endsAlone = [&](auto& f) {
        if (f.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
            return true;
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        f.wait();
        return false;
    };
    for (const std::string& path : {pipe, dir.file("folder.str"), std::string("/dev/zero")}) {
        StringTable table;
        fillBuiltins(table);
        auto loaded = std::async(std::launch::async, [&] { return table.load(path.c_str()); });
        if (!endsAlone(loaded))
            FAIL() << "load waited on " << path;
        EXPECT_EQ(loaded.get(), 0) << path;
        auto reloaded =
            std::async(std::launch::async, [&] { return table.reload(base, 2, path.c_str()); });
        if (!endsAlone(reloaded))
            FAIL() << "reload waited on " << path;
        EXPECT_FALSE(reloaded.get()) << path;
        EXPECT_EQ(table.count(), 78) << path;
        EXPECT_STREQ(table.get(5), "builtin 5") << path;
    }
}

// A refill reads no further than its last text: a file that goes on for a
// terabyte after the texts (a sparse one, no disk behind it) loads at once.
TEST(StringTable, ARefillReadsOnlyTheLinesThatBecomeTexts) {
    TempDir dir;
    const std::string path = dir.file("long.str");
    writeFile(path, numberedLines(3, "\n"));
    if (truncate(path.c_str(), 1LL << 40) != 0)
        GTEST_SKIP() << "no sparse file of a terabyte here";
    StringTable table;
    fillBuiltins(table);
    const char* const base[] = {nullptr, "one", "two", "three", "four"};
    EXPECT_TRUE(table.reload(base, 5, path.c_str()));
    EXPECT_EQ(table.count(), 5);
    EXPECT_STREQ(table.get(0), "line 0");
    EXPECT_STREQ(table.get(2), "line 2");
    // The fourth line is the start of the zeros: an empty text.
    EXPECT_STREQ(table.get(3), "");
    EXPECT_STREQ(table.get(4), "");
}

TEST(StringTable, PrintsEveryEntryAsPlainText) {
    CapturingUI ui;
    UIInterface* saved = globalUI;
    globalUI = &ui;
    StringTable table;
    table.alloc(3);
    // The percent signs must come out unchanged. If an entry were used as the format itself, %s
    // would read an argument that was never passed.
    table.set(0, "100% %s %d");
    table.set(2, "last");
    table.print();
    // Restored before the check and before ui goes out of scope, or globalUI would point to a dead
    // object.
    globalUI = saved;
    EXPECT_EQ(ui.lines, (std::vector<std::string>{"100% %s %d", "", "last"}));
}

// Three readers walk the table while this thread refills it 200 times. Both files hold the same
// texts and differ only in their line ends, so the final check does not depend on which was loaded
// last.
TEST(StringTable, ReadersKeepValidTextsWhileTheTableIsRefilled) {
    TempDir dir;
    writeFile(dir.file("a.str"), numberedLines(78, "\n"));
    writeFile(dir.file("b.str"), numberedLines(78, "\r\n"));
    StringTable table;
    fillBuiltins(table);
    std::atomic<bool> stop{false};
    std::atomic<long> seen{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                for (int i = 0; i < 78; ++i) {
                    // The pointer is used after get has returned, while the entry may be replaced
                    // at the same moment, so the old text has to stay readable.
                    const char* text = table.get(i);
                    // Every text a reader gets is whole: empty, built-in or loaded.
                    if (text != nullptr && text[0] != '\0' && text[0] != 'b' && text[0] != 'l') {
                        ADD_FAILURE() << "torn text at " << i;
                    }
                    seen += text == nullptr ? 0 : static_cast<long>(std::string(text).size());
                }
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        fillBuiltins(table);
        table.load(dir.file(round % 2 ? "a.str" : "b.str").c_str());
    }
    // Has to come before the joins, since the readers loop until they see it.
    stop = true;
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_STREQ(table.get(5), "line 5");
    // Guards against a run in which the readers never got a text and so tested nothing.
    EXPECT_GT(seen.load(), 0);
}
