// The friend list: "friend.met" to exact bytes, adding without duplicates,
// following connections, asking the selected friend for its files and
// keeping only the file list that was asked for.
#include <gtest/gtest.h>

#include <cstring>

#include "client/files/FileList.h"
#include "client/files/FileMeta.h"
#include "client/peer/PeerRef.h"
#include "client/users/FriendList.h"
#include "client/app/LanguageTexts.h"
#include "client/peer/Peer.h"
#include "framework/SpecialTagTable.h"
#include "tests/client/CaptureUI.h"
#include "tests/client/RecordBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace recordbytes;
using testsupport::hex;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

int filesFreed = 0;

class CountedFile : public FileMeta {
public:
    ~CountedFile() override { filesFreed++; }
};

FileList* listOf(int n) {
    FileList* l = new FileList();
    for (int i = 0; i < n; i++)
        l->add(new CountedFile());
    return l;
}

// Decides what reaching a friend answers, as the open connections would.
class TestFriendList : public FriendList {
public:
    int answer = 3;
    Peer* open = nullptr;
    int reached = 0;

protected:
    int reach(UserMeta*, PeerRef* out) override {
        reached++;
        if (answer == 0)
            *out = PeerRef(open);
        return answer;
    }
};

void setHash(UserMeta& u, uint8_t first) {
    for (int i = 0; i < 16; i++)
        u.hash.bytes[i] = uint8_t(first + i);
}

class FriendListTest : public ::testing::Test {
protected:
    void SetUp() override {
        initSpecialTags();
        loadLanguage(nullptr);
        filesFreed = 0;
    }
    std::unique_ptr<UserMeta> user(uint32_t id, uint16_t port, uint8_t hash, const char* name) {
        std::unique_ptr<UserMeta> u(new UserMeta());
        u->clientId = id;
        u->port = port;
        if (hash)
            setHash(*u, hash);
        if (name)
            u->setName(name);
        return u;
    }
    CaptureUI ui;
    TempDir dir;
};

TEST_F(FriendListTest, FriendMetToExactBytes) {
    TestFriendList friends;
    auto high = user(0x0100007F, 4662, 1, "bob");
    auto low = user(0x00001234, 4663, 17, "amy");
    friends.add(high.get());
    friends.add(low.get());
    ASSERT_TRUE(friends.save(dir.file("friend.met").c_str()));
    std::string hash1(16, 0), hash17(16, 0);
    for (int i = 0; i < 16; i++) {
        hash1[i] = char(1 + i);
        hash17[i] = char(17 + i);
    }
    std::string expected = std::string("\x0E") + u32(2) +
                           // A high ID with its port
                           u32(0x0100007F) + u16(4662) + hash1 + u32(1) +
                           specialStr(ST_NAME, "bob") +
                           // A low ID is stored as 0, and so is its port
                           u32(0) + u16(0) + hash17 + u32(1) + specialStr(ST_NAME, "amy");
    EXPECT_EQ(hex(readFile(dir.file("friend.met"))), hex(expected));

    TestFriendList loaded;
    ASSERT_TRUE(loaded.load(dir.file("friend.met").c_str()));
    ASSERT_EQ(loaded.count(), 2);
    UserMeta* first = static_cast<UserMeta*>(loaded.get(0));
    UserMeta* second = static_cast<UserMeta*>(loaded.get(1));
    EXPECT_EQ(first->clientId, 0x0100007Fu);
    EXPECT_EQ(first->port, 4662);
    EXPECT_STREQ(first->getName(), "bob");
    EXPECT_EQ(second->clientId, 0u);
    EXPECT_EQ(second->friendState, 0);
    EXPECT_TRUE(second->hash == low->hash);
}

TEST_F(FriendListTest, DamagedFriendMetKeepsWhatWasRead) {
    TestFriendList friends;
    auto a = user(0x0100007F, 1, 1, "a");
    auto b = user(0x0200007F, 2, 2, "b");
    friends.add(a.get());
    friends.add(b.get());
    ASSERT_TRUE(friends.save(dir.file("friend.met").c_str()));
    std::string whole = readFile(dir.file("friend.met"));
    writeFile(dir.file("cut.met"), whole.substr(0, whole.size() - 3));
    TestFriendList loaded;
    EXPECT_FALSE(loaded.load(dir.file("cut.met").c_str()));
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_FALSE(loaded.load(dir.file("missing.met").c_str()));
}

TEST_F(FriendListTest, AddAndRemove) {
    TestFriendList friends;
    auto a = user(0x0100007F, 1, 1, "a");
    friends.add(a.get());
    // The same user by hash, by high ID, or by low ID on the same server.
    auto sameHash = user(0x00000005, 9, 1, "other name");
    friends.add(sameHash.get());
    auto sameHigh = user(0x0100007F, 2, 0, nullptr);
    friends.add(sameHigh.get());
    EXPECT_EQ(friends.count(), 1);
    friends.add(nullptr);
    EXPECT_EQ(friends.count(), 1);

    EXPECT_FALSE(friends.addByAddress(0, 4662));
    EXPECT_TRUE(friends.addByAddress(0x0200007F, 4665));
    EXPECT_TRUE(friends.addByAddress(0x0200007F, 4665));
    ASSERT_EQ(friends.count(), 2);
    UserMeta* byAddress = static_cast<UserMeta*>(friends.get(1));
    EXPECT_EQ(byAddress->clientId, 0x0200007Fu);
    EXPECT_EQ(byAddress->port, 4665);

    // Removing the selected friend clears the selection, so nothing later
    // touches the deleted record.
    friends.answer = 1;
    friends.askFileList(byAddress);
    EXPECT_EQ(friends.getSelected(), byAddress);
    friends.remove(byAddress);
    EXPECT_EQ(friends.getSelected(), nullptr);
    EXPECT_EQ(friends.count(), 1);
    Peer peer(0x0200007F, 4665);
    FileList* late = listOf(1);
    friends.gotFileList(&peer, late);
    EXPECT_EQ(filesFreed, 1);
    EXPECT_EQ(ui.fileListsShown, 0);
}

TEST_F(FriendListTest, ConnectionsChangeFriendStates) {
    TestFriendList friends;
    auto a = user(0x0100007F, 4662, 1, "alice");
    friends.add(a.get());
    UserMeta* f = static_cast<UserMeta*>(friends.get(0));

    Peer stranger(0x0900007F, 4662);
    friends.peerConnected(&stranger);
    EXPECT_EQ(ui.friendsChangedCount, 0);

    Peer peer(0x0100007F, 4662);
    peer.getUser()->setName("alice2");
    peer.getUser()->serverIp = 0x0300007F;
    friends.peerConnected(&peer);
    EXPECT_EQ(f->friendState, UserMeta::FRIEND_CONNECTED);
    EXPECT_STREQ(f->getName(), "alice2");
    EXPECT_EQ(f->serverIp, 0x0300007Fu);
    EXPECT_EQ(ui.friendsChangedCount, 1);
    // Not selected: nobody is asked.
    EXPECT_EQ(ui.text(), "");

    friends.peerDisconnected(&peer);
    EXPECT_EQ(f->friendState, UserMeta::FRIEND_NOT_CONNECTED);
    EXPECT_EQ(ui.friendsChangedCount, 2);
    friends.peerDisconnected(&stranger);
    EXPECT_EQ(ui.friendsChangedCount, 2);
    friends.callbackFailed(1, 2);

    // Selected and then connected: the friend is asked for its files.
    friends.answer = 1;
    friends.askFileList(f);
    ui.clear();
    friends.peerConnected(&peer);
    EXPECT_EQ(ui.text(), "Asking alice2 for file list.\n");
}

TEST_F(FriendListTest, AskFileListAnswers) {
    TestFriendList friends;
    auto a = user(0x0100007F, 4662, 1, "alice");
    auto z = user(0, 4662, 2, "zero");
    friends.add(a.get());
    friends.add(z.get());
    UserMeta* f = static_cast<UserMeta*>(friends.get(0));
    UserMeta* unknown = static_cast<UserMeta*>(friends.get(1));
    Peer peer(0x0100007F, 4662);
    peer.getUser()->setName("alice-peer");
    friends.open = &peer;

    struct Case {
        int answer;
        const char* printed;
        int state;
    } cases[] = {
        {0, "Asking alice-peer for file list.\n", 0},
        {1, "Waiting for connection.\n", UserMeta::FRIEND_CONNECTING},
        {2, "Can't connect to User.\n", UserMeta::FRIEND_UNREACHABLE},
        {3, "", 0},
        {4, "", 0},
    };
    for (const Case& c : cases) {
        ui.clear();
        f->friendState = 0;
        friends.answer = c.answer;
        friends.askFileList(f);
        EXPECT_EQ(ui.text(), c.printed) << c.answer;
        EXPECT_EQ(f->friendState, c.state) << c.answer;
        EXPECT_EQ(friends.getSelected(), f);
    }
    ui.clear();
    int before = friends.reached;
    friends.askFileList(unknown);
    EXPECT_EQ(ui.text(), "Need to look for user. Not yet implemented.\n");
    EXPECT_EQ(friends.reached, before);
    friends.askFileList(nullptr);
    EXPECT_EQ(friends.getSelected(), nullptr);
}

TEST_F(FriendListTest, OnlyTheAskedForFileListIsKept) {
    TestFriendList friends;
    auto a = user(0x0100007F, 4662, 1, "alice");
    friends.add(a.get());
    UserMeta* f = static_cast<UserMeta*>(friends.get(0));
    Peer alice(0x0100007F, 4662);
    Peer other(0x0200007F, 4662);

    // Nothing selected: discarded with its records.
    friends.gotFileList(&alice, listOf(2));
    EXPECT_EQ(filesFreed, 2);
    EXPECT_EQ(friends.getLastFileList(), nullptr);

    friends.answer = 1;
    friends.askFileList(f);
    FileList* first = listOf(3);
    friends.gotFileList(&alice, first);
    EXPECT_EQ(ui.fileListsShown, 1);
    EXPECT_EQ(ui.lastShown, first);
    EXPECT_EQ(friends.getLastFileList(), first);
    EXPECT_EQ(friends.getSelected(), nullptr);
    EXPECT_EQ(filesFreed, 2);

    // A list from someone else, or a second one nobody asked for, is
    // discarded and the last list stays.
    friends.askFileList(f);
    friends.gotFileList(&other, listOf(1));
    EXPECT_EQ(filesFreed, 3);
    EXPECT_EQ(friends.getLastFileList(), first);

    // The next asked-for list replaces the previous one, which is freed.
    FileList* second = listOf(1);
    friends.gotFileList(&alice, second);
    EXPECT_EQ(filesFreed, 6);
    EXPECT_EQ(friends.getLastFileList(), second);
    friends.gotFileList(&alice, listOf(1));
    EXPECT_EQ(filesFreed, 7);
    friends.gotFileList(nullptr, nullptr);
}

}  // namespace
