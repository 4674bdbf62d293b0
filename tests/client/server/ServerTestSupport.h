// Helpers for the index-server tests: a scripted index server and a scripted
// UDP server on 127.0.0.1 that speak the protocol byte for byte, a sink that
// also counts the server events, and a fixture with a started socket loop and
// connect worker that the server manager uses.
#pragma once

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

#include "client/app/CoreUIInterface.h"
#include "client/app/LanguageTexts.h"
#include "client/files/FileList.h"
#include "client/files/FileMeta.h"
#include "client/messageq/MessageQ.h"
#include "client/server/MainServer.h"
#include "client/server/ServerManager.h"
#include "client/settings/Preferences.h"
#include "framework/NetworkGlobals.h"
#include "framework/ServerMeta.h"
#include "framework/Worker.h"
#include "tests/client/CaptureUI.h"
#include "tests/framework/NetTestSupport.h"
#include "tests/framework/ServicingPool.h"
#include "tests/support/TestSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/net/zq_tcpip_protocol.h"
#include "zqmin/zq_error.h"

namespace servertest {

using nettest::eventually;
using nettest::kLoopback;
using testsupport::bytes;
using testsupport::hex;

inline std::string u32(uint32_t v) {
    return bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}
inline std::string u16(int v) {
    return bytes({v & 0xFF, (v >> 8) & 0xFF});
}
// A whole TCP frame around payload (opcode first).
inline std::string frame(const std::string& payload) {
    return bytes({0xE3}) + u32(static_cast<uint32_t>(payload.size())) + payload;
}

// What a writer puts into a growing memory stream.
template <typename Writer>
std::string written(Writer write) {
    zq_ram_file_class file(nullptr, 0, 1024);
    write(&file);
    std::string out(static_cast<const char*>(file.get_buffer()), static_cast<size_t>(file.tell()));
    zq_free(file.get_buffer());
    return out;
}

// Counts the server events of the core.
class EventUI : public CaptureUI {
public:
    void serverConnected(const char* name) override {
        std::lock_guard<std::mutex> guard(eventLock);
        connectedNames += std::string(name) + ";";
    }
    void serverDisconnected() override { disconnected++; }
    void serverStats(int files, int users) override {
        statsFiles = files;
        statsUsers = users;
        stats++;
    }
    void extendingTo(const char* name) override {
        std::lock_guard<std::mutex> guard(eventLock);
        extendedTo += std::string(name) + ";";
    }
    void addSearchResult(FileMeta* result) override {
        {
            std::lock_guard<std::mutex> guard(eventLock);
            const char* name = result->getName();
            resultNames += std::string(name ? name : "") + ";";
        }
        delete result;
    }
    void searchResults(FileList* results, bool more) override {
        resultCount = results->count();
        moreResults = more;
        resultLists++;
        CoreUIInterface::searchResults(results, more);
    }
    std::string names() {
        std::lock_guard<std::mutex> guard(eventLock);
        return connectedNames;
    }
    std::string extended() {
        std::lock_guard<std::mutex> guard(eventLock);
        return extendedTo;
    }
    std::string results() {
        std::lock_guard<std::mutex> guard(eventLock);
        return resultNames;
    }

    std::atomic<int> disconnected{0};
    std::atomic<int> stats{0};
    std::atomic<int> statsFiles{0};
    std::atomic<int> statsUsers{0};
    std::atomic<int> resultLists{0};
    std::atomic<int> resultCount{0};
    std::atomic<bool> moreResults{false};

private:
    std::mutex eventLock;
    std::string connectedNames;
    std::string extendedTo;
    std::string resultNames;
};

// An index server on a free loopback port that takes one client at a time.
class ScriptedIndexServer {
public:
    ScriptedIndexServer() { listener = nettest::listenLoopback(&port); }
    ~ScriptedIndexServer() {
        dropClient();
        ::close(listener);
    }
    // Waits (bounded) for the client to connect.
    bool accept() {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) {
            return false;
        }
        client = ::accept(listener, nullptr, nullptr);
        return client >= 0;
    }
    void send(const std::string& data) const {
        EXPECT_EQ(::send(client, data.data(), data.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(data.size()));
    }
    void sendFrame(const std::string& payload) const { send(frame(payload)); }
    // Exactly n bytes, or fewer when the client closes or 10 s pass.
    std::string receive(size_t n) const {
        std::string out;
        char buffer[65536];
        while (out.size() < n) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1) {
                break;
            }
            const ssize_t got = ::recv(client, buffer, std::min(sizeof buffer, n - out.size()), 0);
            if (got <= 0) {
                break;
            }
            out.append(buffer, static_cast<size_t>(got));
        }
        return out;
    }
    // One whole frame's payload, or "" when none comes.
    std::string receiveFrame() const {
        const std::string header = receive(5);
        if (header.size() != 5 || static_cast<uint8_t>(header[0]) != 0xE3) {
            return "";
        }
        const uint32_t n = uint8_t(header[1]) | uint8_t(header[2]) << 8 | uint8_t(header[3]) << 16 |
                           uint32_t(uint8_t(header[4])) << 24;
        return receive(n);
    }
    // Whether the client closed its end (bounded wait).
    bool closedByClient() const {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) {
            return false;
        }
        char c;
        return ::recv(client, &c, 1, 0) == 0;
    }
    void dropClient() {
        if (client >= 0) {
            ::close(client);
            client = -1;
        }
    }

    int listener = -1;
    int client = -1;
    int port = 0;
};

// A UDP server on a free loopback port; its TCP port is that port minus 4.
class ScriptedUdpServer {
public:
    ScriptedUdpServer() { fd = nettest::listenLoopback(&udpPort, SOCK_DGRAM); }
    ~ScriptedUdpServer() { ::close(fd); }
    int tcpPort() const { return udpPort - 4; }
    // The next datagram, or "<none>" after a bounded wait; remembers its
    // sender for reply.
    std::string receive(int waitMs = 10000) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) != 1) {
            return "<none>";
        }
        char buffer[8192];
        socklen_t length = sizeof from;
        const ssize_t n =
            ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        return std::string(buffer, static_cast<size_t>(n > 0 ? n : 0));
    }
    void reply(const std::string& data) {
        EXPECT_EQ(::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&from),
                           sizeof from),
                  static_cast<ssize_t>(data.size()));
    }

    int fd = -1;
    int udpPort = 0;
    sockaddr_in from{};
};

// A started socket loop and connect worker for the server manager, the
// event sink, and a clean manager before and after each test.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (globalProtocol == nullptr) {
            globalProtocol = zq_create_tcpip_protocol(nullptr).release();
        }
        sendBudget = kUnlimitedBudget;
        receiveBudget = kUnlimitedBudget;
        // The built-in English texts.
        loadLanguage(nullptr);
        preferences.maxCon = 45;
        preferences.servRemove = 1;
        preferences.setClientID(0);
        pool.start();
        worker.start();
        serverManager.setSocketPool(&pool);
        drainMessages();
    }
    void TearDown() override {
        serverManager.disconnect();
        EXPECT_TRUE(eventually([] { return serverManager.getCurrent() == nullptr; }));
        worker.stop();
        pool.stop();
        pool.deleteAll();
        EXPECT_EQ(serverManager.exServerCount(), 0);
        serverManager.getServers()->deleteAll();
        drainMessages();
        serverManager.setSocketPool(nullptr);
    }
    static void drainMessages() {
        while (messageQ.process()) {
        }
    }
    // The users count of the server at port, read under the list's lock while
    // the socket loop may be writing it; -1 when it is not listed.
    static int usersOf(int port) {
        ServerList* list = serverManager.getServers();
        list->lock();
        ServerMeta* found = list->find(kLoopback, port);
        const int users = found != nullptr ? found->getUsers() : -1;
        list->unlock();
        return users;
    }
    // Connects to the scripted server and logs in with client ID id.
    void logIn(ScriptedIndexServer& server, uint32_t id = 0x0200007F) {
        serverManager.connectTo(new IPPort{kLoopback, server.port});
        ASSERT_TRUE(server.accept());
        ASSERT_EQ(server.receiveFrame().substr(0, 1), bytes({0x01}));
        server.sendFrame(bytes({0x40}) + u32(id));
        ASSERT_EQ(server.receiveFrame(), bytes({0x14}));
        ASSERT_TRUE(eventually([] {
            MainServer* current = serverManager.getCurrent();
            return current != nullptr && current->isLoggedIn();
        }));
        // The offer of the shared files that logging in queued.
        drainMessages();
    }

    EventUI ui;
    nettest::ServicingPool pool;
    Worker worker{&pool};
};

}  // namespace servertest
