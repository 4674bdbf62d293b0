// The client application's own rules, on the global client: a file already
// known is not listed twice, search results pass the filter before the user
// interface sees them, extended searches need a current search, collections
// are found by their Type, and the peer listener opens only without a proxy.
#include "client/app/ClientApp.h"

#include <gtest/gtest.h>

#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client/files/FileList.h"
#include "client/files/FileMeta.h"
#include "client/messageq/MessageQ.h"
#include "client/peer/PeerDoor.h"
#include "client/settings/Preferences.h"
#include "framework/NetworkGlobals.h"
#include "framework/Search.h"
#include "framework/SpecialTagTable.h"
#include "tests/client/CaptureUI.h"
#include "tests/support/TestSupport.h"
#include "zqmin/net/zq_proxy_settings.h"
#include "zqmin/net/zq_tcpip_protocol.h"

namespace {

// Keeps the names of what reached the interface.
class ResultUI : public CaptureUI {
public:
    void addSearchResult(FileMeta* result) override {
        single.push_back(result->getName());
        delete result;
    }
    void searchResults(FileList* results, bool more) override {
        lists++;
        lastMore = more;
        for (int i = 0; i < results->count(); i++)
            listed.push_back(static_cast<FileMeta*>(results->get(i))->getName());
        results->deleteAll();
        delete results;
    }
    std::vector<std::string> single;
    std::vector<std::string> listed;
    int lists = 0;
    bool lastMore = false;
};

FileMeta* record(const char* name, uint8_t hashByte, const char* type = nullptr) {
    FileMeta* file = new FileMeta();
    file->setName(name);
    for (int i = 0; i < 16; i++)
        file->hash.bytes[i] = static_cast<unsigned char>(hashByte + i);
    if (type != nullptr)
        file->setSpecialTag(ST_TYPE, type);
    return file;
}

class ClientAppTest : public ::testing::Test {
protected:
    void SetUp() override { initSpecialTags(); }
    void TearDown() override {
        clientApp.sharedFiles.clear();
        clientApp.knownFiles.deleteAll();
        clientApp.searchFilter.clear();
        while (messageQ.process()) {
        }
    }
    ResultUI ui;
};

TEST_F(ClientAppTest, AFileAlreadyKnownIsSharedButNotKnownTwice) {
    FileMeta* first = record("a.mp3", 1);
    FileMeta* again = record("a-copy.mp3", 1);
    FileMeta* other = record("b.mp3", 50);
    clientApp.addShared(first);
    clientApp.addShared(again);
    clientApp.addShared(first);  // a resumed download shares its record again
    clientApp.addShared(other);
    EXPECT_EQ(clientApp.knownFiles.count(), 2);
    EXPECT_EQ(clientApp.knownFiles.get(0), first);
    EXPECT_EQ(clientApp.knownFiles.get(1), other);
    EXPECT_EQ(clientApp.sharedFiles.count(), 4);
    clientApp.sharedFiles.clear();
    delete again;
}

TEST_F(ClientAppTest, ResultsThatMatchTheFilterNeverReachTheInterface) {
    clientApp.searchFilter.addWord("spam");
    clientApp.gotSearchResult(record("Some SPAM here.avi", 1));
    clientApp.gotSearchResult(record("clean.avi", 2));
    EXPECT_EQ(ui.single, std::vector<std::string>{"clean.avi"});

    FileList* list = new FileList();
    list->add(record("one.mp3", 3));
    list->add(record("spam.mp3", 4));
    list->add(record("three.mp3", 5));
    clientApp.gotSearchResults(list, true);
    EXPECT_EQ(ui.lists, 1);
    EXPECT_TRUE(ui.lastMore);
    EXPECT_EQ(ui.listed, (std::vector<std::string>{"one.mp3", "three.mp3"}));
}

TEST_F(ClientAppTest, ExtendingNeedsACurrentSearch) {
    ASSERT_EQ(clientApp.currentSearch, nullptr);
    EXPECT_FALSE(clientApp.extendSearch());
    Search* search = new Search();
    search->addRef();  // the caller's own reference
    clientApp.search(search);
    EXPECT_EQ(clientApp.currentSearch, search);
    EXPECT_TRUE(clientApp.extendSearch());
    // The queue sends both messages and releases their references; the
    // client keeps its own until the next search replaces it.
    while (messageQ.process()) {
    }
    Search* next = new Search();
    next->addRef();
    clientApp.search(next);
    EXPECT_EQ(clientApp.currentSearch, next);
    while (messageQ.process()) {
    }
    search->release();
    next->release();
}

TEST_F(ClientAppTest, SearchesStartedAndExtendedOnTwoThreadsAtOnce) {
    // The console and the remote controller run their lines on two threads:
    // the current search is replaced on one while the other extends it.
    std::thread console([] {
        for (int i = 0; i < 200; i++)
            clientApp.search(new Search());
    });
    int extended = 0;
    for (int i = 0; i < 200; i++)
        extended += clientApp.extendSearch() ? 1 : 0;
    console.join();
    EXPECT_TRUE(clientApp.extendSearch());
    // Every message gives its reference back; the client keeps the last.
    while (messageQ.process()) {
    }
    EXPECT_NE(clientApp.currentSearch, nullptr);
    EXPECT_LE(extended, 200);
}

TEST_F(ClientAppTest, CollectionsAreTheSharedRecordsOfTypeCol) {
    clientApp.addShared(record("songs.col", 1, "Col"));
    clientApp.addShared(record("song.mp3", 20, "Audio"));
    clientApp.addShared(record("untyped", 40));
    clientApp.addShared(record("more.col", 60, "Col"));
    FileList found;
    clientApp.findCollections(&found);
    ASSERT_EQ(found.count(), 2);
    EXPECT_STREQ(static_cast<FileMeta*>(found.get(0))->getName(), "songs.col");
    EXPECT_STREQ(static_cast<FileMeta*>(found.get(1))->getName(), "more.col");
    found.clear();
}

bool canConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

TEST_F(ClientAppTest, ThePeerListenerOpensOnlyWithoutAProxy) {
    preferences.port = testsupport::freeLoopbackPort();
    zq_proxy_settings proxy;
    proxy.type = ZQ_PROXY_SOCKS5;
    proxy.host = "127.0.0.1";
    proxy.port = testsupport::freeLoopbackPort();
    clientApp.listen(&proxy, 500);
    EXPECT_EQ(peerDoor, nullptr);
    ASSERT_NE(preferences.getProxy(), nullptr);
    EXPECT_EQ(preferences.getProxy()->type, ZQ_PROXY_SOCKS5);

    // Type 0 is no proxy: the listener opens. The call hands the
    // preferences their own settings, which it replaces on the way.
    proxy.type = 0;
    preferences.setProxy(&proxy);
    clientApp.listen(preferences.getProxy(), 500);
    ASSERT_NE(peerDoor, nullptr);
    EXPECT_TRUE(canConnect(preferences.port));
    PeerDoor* door = peerDoor;
    clientApp.listen(preferences.getProxy(), 500);
    EXPECT_EQ(peerDoor, door);  // opened once

    clientApp.socketPool.applyPending();
    clientApp.socketPool.deleteAll();
    EXPECT_EQ(peerDoor, nullptr);
    EXPECT_EQ(ui.text(), "");
}

}  // namespace
