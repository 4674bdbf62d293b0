// The real program against peers that misbehave on purpose: one that asks
// and never reads the answers is closed once its outgoing queue is full, with
// the client's memory flat; links that announce large frames cost at most
// twice what has arrived, and a handled frame's buffer goes back at once.
// The scripted peer is the smallest that speaks the hello.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/settings/Preferences.h"
#include "framework/SpecialTagTable.h"
#include "tests/e2e/harness/ClientProcess.h"
#include "tests/e2e/harness/Wire.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Process;
using testsupport::TempDir;

std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = char((v >> (8 * i)) & 0xFF);
    return s;
}

std::string frame(const std::string& payload) {
    return "\xE3" + le32(uint32_t(payload.size())) + payload;
}

// Hello: hash length 16, user hash, client ID 127.0.0.1, port, no tags,
// server address and port.
std::string hello(char hashByte) {
    return frame(std::string("\x01\x10", 2) + std::string(16, hashByte) + le32(0x0100007F) +
                 std::string("\x36\x12", 2) + le32(0) + le32(0) + std::string(2, '\0'));
}


class Link {
public:
    // rcvbuf > 0 keeps the receive buffer small, for a peer that never reads.
    Link(int port, int rcvbuf = 0) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        if (rcvbuf > 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Link() { close(fd); }
    // Sends all of data unless the link breaks or the deadline passes.
    bool sendAll(const std::string& data, std::chrono::seconds within = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        size_t done = 0;
        while (done < data.size() && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return done == data.size();
    }
    // Waits up to 100 ms for bytes and reads what has come (kept in got when
    // keep); false once the other side has closed.
    bool readSome(bool keep) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            return true;
        char buf[1 << 16];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        if (keep)
            got.append(buf, size_t(n));
        return true;
    }

    // Reads until the other side closes; false when it has not by the deadline.
    bool readToEnd(std::chrono::seconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!readSome(false))
                return true;
        }
        return false;
    }

    // Reads frames until one whose opcode is op; false when the link ends
    // or the deadline passes first.
    bool readUntilFrame(uint8_t op, std::chrono::seconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline) {
            while (got.size() >= 5) {
                const size_t length = wire::readU32(got, 1);
                if (got.size() < 5 + length)
                    break;
                const bool wanted = length > 0 && uint8_t(got[5]) == op;
                got.erase(0, 5 + length);
                if (wanted)
                    return true;
            }
            if (!readSome(true))
                return false;
        }
        return false;
    }

    int fd = -1;
    bool ok = false;
    std::string got;  // read, not yet taken as frames
};

class PeerLinkBounds : public ::testing::Test {
protected:
    void SetUp() override {
        initSpecialTags();
        char resolved[PATH_MAX];
        const std::string where =
            realpath(dir.path().c_str(), resolved) != nullptr ? resolved : dir.path();
        Preferences prefs(where.c_str());
        prefs.load();
        port = testsupport::freeLoopbackPort();
        prefs.setPort(port);
        prefs.adminDoorPort = testsupport::freeLoopbackPort();
        ASSERT_TRUE(prefs.save());
    }

    // Starts the program; answers once its listener takes links.
    void start(const std::string& input = "") {
        Process::Options options;
        options.cwd = dir.path();
        program = std::make_unique<Process>(std::vector<std::string>{testsupport::programPath()},
                                            options);
        if (!input.empty())
            program->write(input);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            Link probe(port);
            if (probe.ok)
                return;
            std::this_thread::sleep_for(50ms);
        }
        FAIL() << "the client never listened";
    }

    // A confirmed quit: the program ends by itself, so whatever it still
    // holds at its exit is seen by the sanitizers.
    void quit() {
        program->write("q\ny\n");
        program->closeStdin();
        EXPECT_EQ(program->wait(60s), 1);
    }

    TempDir dir;
    int port = 0;
    std::unique_ptr<Process> program;
};

TEST_F(PeerLinkBounds, APeerThatNeverReadsIsClosedOnceItsQueueIsFullWithMemoryFlat) {
    // Shared files with long names make each answer to a shared-files
    // request large, so the queue fills while the peer reads nothing. Each
    // has contents of its own: files of one content are one shared record.
    const std::string share = dir.file("share");
    mkdir(share.c_str(), 0777);
    for (int i = 0; i < 200; ++i) {
        testsupport::writeFile(share + "/" + std::string(180, 'a' + i % 26) + std::to_string(i),
                               "x" + std::to_string(i));
    }
    start("a " + share + "\n");
    std::this_thread::sleep_for(2s);  // the scan of the share; polled below anyway
    const long before = harness::residentKiB(program->pid());
    Link peer(port, 4096);
    ASSERT_TRUE(peer.ok);
    ASSERT_TRUE(peer.sendAll(hello(0x21)));
    std::string asks;
    for (int i = 0; i < 2000; ++i)
        asks += frame("\x4A");
    long peak = before;
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        // As many requests as the link takes now; a failed send is the end.
        const ssize_t n = send(peer.fd, asks.data(), asks.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            closed = true;
        if (n <= 0)
            std::this_thread::sleep_for(20ms);
        peak = std::max(peak, harness::residentKiB(program->pid()));
        // Readable only by the end of the stream: the peer reads nothing else.
        pollfd p{peer.fd, POLLRDHUP, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            closed = true;
    }
    EXPECT_TRUE(closed) << "the link was never closed";
    EXPECT_TRUE(peer.readToEnd(20s));
    // Generous: the queue's cap plus what the kernel holds, far below a
    // queue that grows with every request.
    EXPECT_LT(peak - before, 64 * 1024) << "KiB grown";
    // The client goes on: a new peer still gets its hello answered.
    Link next(port);
    ASSERT_TRUE(next.ok);
    EXPECT_TRUE(next.sendAll(hello(0x22)));
    quit();
}

TEST_F(PeerLinkBounds, LinksAnnouncingLargeFramesCostAtMostTwiceWhatArrived) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's shadow and quarantine memory grows with every byte the
    // program touches, so the bounds are measured in the plain build only;
    // the frames go through the sanitized program all the same.
    constexpr bool kMeasured = false;
#else
    constexpr bool kMeasured = true;
#endif
    start();
    std::this_thread::sleep_for(1s);
    const long before = harness::residentKiB(program->pid());
    constexpr int kLinks = 3;
    constexpr uint32_t kAnnounced = 16u << 20;
    constexpr uint32_t kArrived = 6u << 20;
    std::vector<std::unique_ptr<Link>> links;
    for (int i = 0; i < kLinks; ++i) {
        links.push_back(std::make_unique<Link>(port));
        ASSERT_TRUE(links.back()->ok);
        ASSERT_TRUE(links.back()->sendAll(hello(char(0x30 + i))));
    }
    // An opcode the client does not know: read whole, then dropped.
    const std::string part = "\xE3" + le32(kAnnounced) + "\x99" + std::string(kArrived - 1, 'q');
    for (auto& link : links)
        ASSERT_TRUE(link->sendAll(part));
    // Taken in by the client, not only by its kernel: wait until the growth
    // settles, then check it against what has arrived.
    long grown = 0;
    for (int i = 0; kMeasured && i < 50; ++i) {
        std::this_thread::sleep_for(200ms);
        grown = harness::residentKiB(program->pid()) - before;
        if (grown >= long(kLinks) * (kArrived >> 10) * 9 / 10)
            break;
    }
    if (kMeasured) {
        EXPECT_LE(grown, 2L * kLinks * (kArrived >> 10)) << "KiB grown";
    }
    // The rest of each frame, then a request: its answer comes once the
    // frame before it has been handled, on a link that stayed open.
    const std::string rest(kAnnounced - kArrived, 'r');
    for (auto& link : links)
        ASSERT_TRUE(link->sendAll(rest + frame("\x4A")));
    for (auto& link : links)
        EXPECT_TRUE(link->readUntilFrame(0x4B, 60s)) << "no answer after the large frame";
    // And its buffer has gone back.
    long after = 0;
    for (int i = 0; kMeasured && i < 100; ++i) {
        after = harness::residentKiB(program->pid()) - before;
        if (after < 8 * 1024)
            break;
        std::this_thread::sleep_for(200ms);
    }
    if (kMeasured) {
        EXPECT_LT(after, 8 * 1024) << "KiB still held after the frames were handled";
        std::printf("%d links, %u KiB arrived on each: grown %ld KiB, %ld KiB once handled\n",
                    kLinks, kArrived >> 10, grown, after);
    }
    quit();
}

}  // namespace
