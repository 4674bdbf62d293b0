#include "framework/UIInterface.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Puts standard output on a pipe for the life of the object. A packet pipe
// (O_DIRECT) keeps the boundaries of writes: each read returns exactly what
// one write wrote, which shows how many writes a call made.
class StdoutOnPipe {
public:
    explicit StdoutOnPipe(bool packets) {
        std::fflush(stdout);
        int fds[2];
        if (pipe2(fds, packets ? O_DIRECT : 0) != 0) {
            ADD_FAILURE() << "pipe2 failed";
            return;
        }
        readEnd_ = fds[0];
        saved_ = dup(1);
        dup2(fds[1], 1);
        close(fds[1]);
    }
    ~StdoutOnPipe() {
        restore();
        if (readEnd_ >= 0) {
            close(readEnd_);
        }
    }
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stdout);
            dup2(saved_, 1);
            close(saved_);
            saved_ = -1;
        }
    }
    // Every write still in the pipe, one string per write (packet mode).
    std::vector<std::string> packets() {
        std::vector<std::string> out;
        int flags = fcntl(readEnd_, F_GETFL);
        fcntl(readEnd_, F_SETFL, flags | O_NONBLOCK);
        char buffer[65536];
        for (;;) {
            ssize_t n = read(readEnd_, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            out.emplace_back(buffer, static_cast<size_t>(n));
        }
        fcntl(readEnd_, F_SETFL, flags);
        return out;
    }
    int readEnd() const { return readEnd_; }

private:
    int readEnd_ = -1;
    int saved_ = -1;
};

using Packets = std::vector<std::string>;

TEST(UIInterface, EachOperationIsOneWrite) {
    UIInterface ui;
    StdoutOnPipe out(true);
    ui.println("line %d of %s", 1, "two");
    ui.print("no end %c", 'x');
    ui.printFlush("%05.1f|", 2.5);
    ui.print("%s", "");  // nothing to write
    // Longer than the sink's stack buffer, still one write.
    std::string longText(3000, 'a');
    ui.println("%s", longText.c_str());
    EXPECT_EQ(out.packets(), (Packets{"line 1 of two\n", "no end x", "002.5|", longText + "\n"}));
}

TEST(UIInterface, EmptyFormatPrintsOneNewline) {
    UIInterface ui;
    StdoutOnPipe out(true);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
    ui.println("");
#pragma GCC diagnostic pop
    EXPECT_EQ(out.packets(), (Packets{"\n"}));
}

TEST(UIInterface, DebugPrintsOnlyInVerboseMode) {
    UIInterface ui;
    EXPECT_FALSE(ui.verbose);
    StdoutOnPipe out(true);
    ui.debug("*** Exception in Task\n");
    EXPECT_EQ(out.packets(), Packets{});
    ui.verbose = true;
    ui.debug("Unknown msg from Connection: %d\n", 7);
    ui.verbose = false;
    ui.debug("hidden\n");
    EXPECT_EQ(out.packets(), (Packets{"Unknown msg from Connection: 7\n"}));
}

TEST(UIInterface, TextBufferedOnStdoutComesFirst) {
    UIInterface ui;
    StdoutOnPipe out(true);
    std::fputs("> ", stdout);  // as a prompt printed directly would be
    ui.println("after");
    std::fputs("tail", stdout);
    std::fflush(stdout);
    EXPECT_EQ(out.packets(), (Packets{"> ", "after\n", "tail"}));
}

TEST(UIInterface, TextFromOutsideIsPrintedAsIs) {
    UIInterface ui;
    StdoutOnPipe out(true);
    const char* fromPeer = "100% %s %n";
    ui.print("%s", fromPeer);
    EXPECT_EQ(out.packets(), (Packets{"100% %s %n"}));
}

TEST(UIInterface, LongTextArrivesWhole) {
    // Past the atomic size of a pipe the system may split the write; the
    // text must still arrive complete and in order.
    UIInterface ui;
    StdoutOnPipe out(false);
    std::string text;
    for (int i = 0; i < 3000; i++) {
        text += std::to_string(i % 10);
    }
    text += text + text;  // 9000 bytes
    std::string got;
    std::thread reader([&] {
        char buffer[4096];
        while (got.size() < text.size() + 1) {
            ssize_t n = read(out.readEnd(), buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<size_t>(n));
        }
    });
    ui.println("%s", text.c_str());
    reader.join();
    out.restore();
    EXPECT_EQ(got, text + "\n");
}

TEST(UIInterface, LinesOfSeveralThreadsNeverInterleave) {
    UIInterface ui;
    StdoutOnPipe out(false);
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::string got;
    std::thread reader([&] {
        char buffer[4096];
        for (;;) {
            ssize_t n = read(out.readEnd(), buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<size_t>(n));
        }
    });
    std::atomic<bool> stop{false};
    // Flips the verbose mode while the others print: debug reads it from
    // every thread.
    std::thread toggler([&] {
        while (!stop) {
            ui.verbose = !ui.verbose;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; t++) {
        writers.emplace_back([&ui, t] {
            std::string body(200, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; i++) {
                ui.println("%d:%d:%s", t, i, body.c_str());
                ui.debug("dbg %d\n", t);
            }
        });
    }
    for (std::thread& w : writers) {
        w.join();
    }
    stop = true;
    toggler.join();
    out.restore();  // closes the last write end: the reader sees the end
    reader.join();

    std::set<std::string> expected;
    for (int t = 0; t < kThreads; t++) {
        std::string body(200, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; i++) {
            expected.insert(std::to_string(t) + ":" + std::to_string(i) + ":" + body);
        }
    }
    std::set<std::string> lines;
    size_t start = 0;
    while (start < got.size()) {
        size_t end = got.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        std::string line = got.substr(start, end - start);
        start = end + 1;
        if (line.rfind("dbg ", 0) == 0) {
            continue;
        }
        EXPECT_TRUE(expected.count(line)) << "mixed line: " << line.substr(0, 40);
        lines.insert(line);
    }
    EXPECT_EQ(lines.size(), expected.size());
}

}  // namespace
