// Private-message calls over real loopback connections: calls opened for
// connected, reachable and unreachable users, found again, closed by a
// refusal, a lost connection or a failed callback; messages from a scripted
// peer taken or refused by the private-message setting, and messages sent to
// it, to exact bytes.
#include "client/chat/ChatCall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/chat/ChatCallList.h"
#include "client/messageq/MessageQ.h"
#include "client/peer/PeerDoor.h"
#include "client/users/FriendList.h"
#include "tests/client/peer/PeerTestSupport.h"

namespace {

using namespace peertest;

// Records the chat events as "text <name>: <text>" and "changed <name>".
class ChatUI : public CaptureUI {
public:
    // Events can arrive while the test thread is reading the log, so they go through record, which
    // takes the lock.
    void callText(ChatCall* call, const char* text) override {
        record("text " + nameOf(call) + ": " + text);
    }
    void callChanged(ChatCall* call) override { record("changed " + nameOf(call)); }

    // Returns a copy made under the lock, so a test can compare or index it while further events
    // arrive.
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> guard(eventLock);
        return log;
    }
    size_t eventCount() { return events().size(); }

private:
    static std::string nameOf(ChatCall* call) {
        if (call == nullptr)
            return "(none)";
        // Most events come with the list's lock held (which is not
        // recursive), and the tests change no record meanwhile.
        const char* name = call->getUser()->getName();
        return name != nullptr ? name : "(unnamed)";
    }
    void record(const std::string& event) {
        std::lock_guard<std::mutex> guard(eventLock);
        log.push_back(event);
    }

    std::mutex eventLock;
    std::vector<std::string> log;
};

// The refusal is a frame with the single byte 0x53 and no text. It is used in both directions:
// expected from the client and sent by the scripted peer.
const std::string kChatRefused = frameOf("\x53");

// The payload is 0x4E, a 16-bit length with the low byte first, then the text without a
// terminator: "hi there" gives 4E 08 00 and its 8 characters.
std::string chatFrame(const std::string& text) {
    return frameOf("\x4E" + str(text));
}

// The record that a scripted peer's hello names (see helloFrom).
void scriptedUser(UserMeta* user, uint32_t id, const std::string& name) {
    // The hash is 40 41 .. 4F whatever the ID and name, so any two records filled here count as
    // the same user by hash.
    for (int i = 0; i < 16; i++)
        user->hash.bytes[i] = uint8_t(0x40 + i);
    user->clientId = id;
    user->port = 5000;
    user->serverIp = kOwnServer;
    user->setName(name.c_str());
}

class ChatCalls : public PeerFixture {
protected:
    void SetUp() override {
        PeerFixture::SetUp();
        preferences.pmAllow = 0;
        doorPort = testsupport::freeLoopbackPort();
        door = new PeerDoor(&pool, doorPort);  // the pool owns it
        door->listen(500);
        ASSERT_TRUE(door->hasSocket());
    }
    void TearDown() override {
        PeerFixture::TearDown();
        chatCallList.deleteAll();
        friendList.lock();
        // The friends are gathered under the lock and removed after it is released, because
        // removing one during the walk would change the list under the cursor.
        LLNode* cursor = nullptr;
        std::vector<UserMeta*> friends;
        while (void* value = LL::iterate(friendList.getList(), &cursor))
            friends.push_back(static_cast<UserMeta*>(value));
        friendList.unlock();
        for (UserMeta* f : friends)
            friendList.remove(f);
        preferences.pmAllow = 0;
    }

    // Waits for the events to reach count.
    bool eventsReach(size_t count) {
        // More events than count also pass, so tests that care about the exact sequence compare
        // the whole log afterwards. False means that the wait ran out.
        return nettest::eventually([&] { return chatUI.eventCount() >= count; });
    }

    // A user called name, reached by dialling a new loopback listener (its
    // descriptor in *listener): client ID the loopback address, the
    // listener's port.
    static void dialledUser(UserMeta* user, const char* name, int* listener) {
        int port = 0;
        *listener = nettest::listenLoopback(&port);
        user->clientId = kLoopback;
        user->port = uint16_t(port);
        user->setName(name);
    }
    // The far end of the one dial to listener, which it then closes.
    static int acceptDial(int listener) {
        const int far = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        return far;
    }

    int doorPort = 0;
    // Plain pointer for the tests' use; the fixture must not delete it.
    PeerDoor* door = nullptr;
    ChatUI chatUI;
};

TEST_F(ChatCalls, CallWithConnectedUserSendsOverItsConnection) {
    ScriptedPeer peer = helloFrom(doorPort, kLoopback, "ann");
    // The connection has to be listed before the call is opened, since getOrOpen starts the call
    // as CONNECTED on the strength of a listed connection.
    listedPeer(kLoopback);
    UserMeta ann;
    scriptedUser(&ann, kLoopback, "ann");
    ChatCall* call = chatCallList.getOrOpen(&ann);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->getState(), ChatCall::CONNECTED);
    EXPECT_EQ(chatCallList.getOrOpen(&ann), call);
    EXPECT_EQ(chatCallList.find(&ann), call);
    EXPECT_EQ(chatCallList.count(), 1);

    EXPECT_TRUE(call->send("hello ann"));
    // This is the first frame the test itself reads, and it must be the message, with its text
    // unchanged.
    EXPECT_EQ(testsupport::hex(peer.frame()), testsupport::hex(chatFrame("hello ann")));
}

TEST_F(ChatCalls, MessageTwentyTwoOpensTheCallAndReportsIt) {
    ScriptedPeer peer = helloFrom(doorPort, kLoopback, "ann");
    listedPeer(kLoopback);
    UserMeta ann;
    scriptedUser(&ann, kLoopback, "ann");
    MessageQ queue;
    queue.post(msgOpenCall, &ann);
    ASSERT_TRUE(queue.process());
    ChatCall* call = chatCallList.find(&ann);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->getState(), ChatCall::CONNECTED);
    EXPECT_EQ(chatUI.events(), std::vector<std::string>{"changed ann"});
    // Found again, not opened twice.
    queue.post(msgOpenCall, &ann);
    ASSERT_TRUE(queue.process());
    EXPECT_EQ(chatCallList.count(), 1);
}

// Settings 0 and 7 take a message from anyone. Setting 1 takes it only when a call with the sender
// is already open, and 2 also takes it from a friend. A refused sender gets the refusal frame, and
// neither a call nor an event comes of it.
TEST_F(ChatCalls, MessagesTakenOrRefusedByThePrivateMessageSetting) {
    struct Case {
        int pmAllow;
        bool isFriend;
        bool openFirst;
        bool taken;
    };
    const Case cases[] = {
        {0, false, false, true}, {7, false, false, true},  {1, false, false, false},
        {1, false, true, true},  {2, false, false, false}, {2, true, false, true},
        {2, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("pmAllow " + std::to_string(c.pmAllow) + (c.isFriend ? " friend" : "") +
                     (c.openFirst ? " call open" : ""));
        preferences.pmAllow = c.pmAllow;
        UserMeta ann;
        scriptedUser(&ann, kLoopback, "ann");
        if (c.isFriend)
            friendList.add(&ann);
        ScriptedPeer peer = helloFrom(doorPort, kLoopback, "ann");
        listedPeer(kLoopback);
        if (c.openFirst)
            chatCallList.getOrOpen(&ann);
        // The log runs on from case to case, so new events are counted from here.
        const size_t before = chatUI.eventCount();
        peer.send(chatFrame("hi there"));
        if (c.taken) {
            ASSERT_TRUE(eventsReach(before + 1));
            EXPECT_EQ(chatUI.events().back(), "text ann: hi there");
            ASSERT_NE(chatCallList.find(&ann), nullptr);
            // A message that is taken gets no reply, in particular no refusal.
            EXPECT_TRUE(peer.quietFor(100));
        } else {
            EXPECT_EQ(testsupport::hex(peer.frame()), testsupport::hex(kChatRefused));
            EXPECT_EQ(chatUI.eventCount(), before);
            EXPECT_EQ(chatCallList.find(&ann), nullptr);
        }
        peer.closeNow();
        // The next case uses the same client ID, so the old connection has to leave the list
        // first, or listedPeer could find that one.
        nettest::eventually([] { return clientList.count() == 0; });
        chatCallList.deleteAll();
        // The hash is the same in each case, so a friend left behind would still be a friend in
        // the next one.
        if (c.isFriend)
            friendList.remove(friendList.findByHash(ann.hash));
    }
}

TEST_F(ChatCalls, FirstMessageOfAStrangerWhileCallsOnlyThenAfterTheCallIsOpened) {
    preferences.pmAllow = ChatCallList::PM_CALLS_ONLY;
    ScriptedPeer peer = helloFrom(doorPort, kLoopback, "ann");
    listedPeer(kLoopback);
    peer.send(chatFrame("first"));
    EXPECT_EQ(testsupport::hex(peer.frame()), testsupport::hex(kChatRefused));
    UserMeta ann;
    scriptedUser(&ann, kLoopback, "ann");
    MessageQ queue;
    queue.post(msgOpenCall, &ann);
    ASSERT_TRUE(queue.process());
    peer.send(chatFrame("second"));
    ASSERT_TRUE(eventsReach(2));
    EXPECT_EQ(chatUI.events(), (std::vector<std::string>{"changed ann", "text ann: second"}));
}

TEST_F(ChatCalls, LostConnectionClosesTheCallAndSendingFails) {
    ScriptedPeer peer = helloFrom(doorPort, kLoopback, "ann");
    listedPeer(kLoopback);
    // With pmAllow at 0 this message opens the call by itself, so the test does not call getOrOpen
    // first.
    peer.send(chatFrame("bye soon"));
    ASSERT_TRUE(eventsReach(1));
    UserMeta ann;
    scriptedUser(&ann, kLoopback, "ann");
    ChatCall* call = chatCallList.find(&ann);
    ASSERT_NE(call, nullptr);
    ASSERT_EQ(call->getState(), ChatCall::CONNECTED);
    peer.closeNow();
    // One event for the message and two for the loss: a "Disconnected." text, then the change of
    // state.
    ASSERT_TRUE(eventsReach(3));
    EXPECT_EQ(
        chatUI.events(),
        (std::vector<std::string>{"text ann: bye soon", "text ann: Disconnected.", "changed ann"}));
    EXPECT_EQ(call->getState(), ChatCall::CLOSED);
    EXPECT_FALSE(call->send("anyone?"));
    // The closed call stays and is found again for the same user.
    EXPECT_EQ(chatCallList.getOrOpen(&ann), call);
}

TEST_F(ChatCalls, RefusalClosesTheCall) {
    ScriptedPeer peer = helloFrom(doorPort, kLoopback, "ann");
    listedPeer(kLoopback);
    UserMeta ann;
    scriptedUser(&ann, kLoopback, "ann");
    ChatCall* call = chatCallList.getOrOpen(&ann);
    ASSERT_EQ(call->getState(), ChatCall::CONNECTED);
    peer.send(kChatRefused);
    // A refusal reports two events, as a lost connection does, but with its own text. The peer has
    // not closed its end here, and the call still stops sending.
    ASSERT_TRUE(eventsReach(2));
    EXPECT_EQ(chatUI.events(),
              (std::vector<std::string>{"text ann: Is not accepting calls.", "changed ann"}));
    EXPECT_EQ(call->getState(), ChatCall::CLOSED);
    EXPECT_FALSE(call->send("still there?"));
}

TEST_F(ChatCalls, ConnectingCallBecomesConnectedWhenTheHelloAnswerArrives) {
    int listener = -1;
    UserMeta bob;
    dialledUser(&bob, "bob", &listener);
    ChatCall* call = chatCallList.getOrOpen(&bob);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->getState(), ChatCall::CONNECTING);
    EXPECT_FALSE(call->send("too early"));

    ScriptedPeer far(acceptDial(listener));
    EXPECT_EQ(testsupport::hex(far.frame()), testsupport::hex(ownHello()));
    far.send(frameOf("\x4C" + userRecord(hash16(0x60), kLoopback, bob.port, "bob") +
                     u32(kOwnServer) + u16(kOwnServerPort)));
    ASSERT_TRUE(eventsReach(1));
    EXPECT_EQ(chatUI.events(), std::vector<std::string>{"changed bob"});
    EXPECT_EQ(call->getState(), ChatCall::CONNECTED);
    // The call took the peer's record, hash included.
    chatCallList.lock();
    EXPECT_EQ(call->getUser()->hash.bytes[0], 0x60);
    chatCallList.unlock();
    EXPECT_TRUE(call->send("hi bob"));
    EXPECT_EQ(testsupport::hex(far.frame()), testsupport::hex(chatFrame("hi bob")));
}

// A dialled link that answers with a hash another connection holds connects
// the call by the ID it was dialled at; the call keeps the hash it knew.
TEST_F(ChatCalls, ACallConnectedByItsIdKeepsTheHashItKnew) {
    ScriptedPeer holder = helloFrom(doorPort, 0x0300007F, "ann");
    listedPeer(0x0300007F);
    int listener = -1;
    UserMeta bob;
    for (int i = 0; i < 16; i++)
        bob.hash.bytes[i] = uint8_t(0x60 + i);
    dialledUser(&bob, "bob", &listener);
    ChatCall* call = chatCallList.getOrOpen(&bob);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->getState(), ChatCall::CONNECTING);

    ScriptedPeer far(acceptDial(listener));
    EXPECT_EQ(testsupport::hex(far.frame()), testsupport::hex(ownHello()));
    far.send(frameOf("\x4C" + userRecord(hash16(0x40), kLoopback, bob.port, "bob") +
                     u32(kOwnServer) + u16(kOwnServerPort)));
    ASSERT_TRUE(eventsReach(1));
    EXPECT_EQ(call->getState(), ChatCall::CONNECTED);
    chatCallList.lock();
    EXPECT_EQ(call->getUser()->hash.bytes[0], 0x60);
    EXPECT_EQ(call->getUser()->clientId, kLoopback);
    chatCallList.unlock();
}

// A dialled connection is listed before anything arrives on it; one that goes
// before its first message still closes the call opened on it, and the call
// never sends over it.
TEST_F(ChatCalls, ConnectionGoneBeforeItsFirstMessageClosesTheCall) {
    int listener = -1;
    UserMeta dora;
    dialledUser(&dora, "dora", &listener);
    EXPECT_EQ(clientList.connect(&dora, nullptr), ClientList::connecting);
    ScriptedPeer far(acceptDial(listener));
    EXPECT_EQ(testsupport::hex(far.frame()), testsupport::hex(ownHello()));
    listedPeer(kLoopback);
    ChatCall* call = chatCallList.getOrOpen(&dora);
    ASSERT_EQ(call->getState(), ChatCall::CONNECTED);
    far.closeNow();
    ASSERT_TRUE(nettest::eventually([] { return clientList.count() == 0; }));
    ASSERT_TRUE(eventsReach(2));
    EXPECT_EQ(chatUI.events(),
              (std::vector<std::string>{"text dora: Disconnected.", "changed dora"}));
    EXPECT_EQ(call->getState(), ChatCall::CLOSED);
    EXPECT_FALSE(call->send("are you there?"));
}

TEST_F(ChatCalls, FailedCallbackClosesOnlyTheMatchingCall) {
    // The far end never answers the hello: the call stays connecting.
    int listener = -1;
    UserMeta carl;
    dialledUser(&carl, "carl", &listener);
    carl.serverIp = 0x0300007F;
    ChatCall* call = chatCallList.getOrOpen(&carl);
    ASSERT_EQ(call->getState(), ChatCall::CONNECTING);
    // The dial has been made once the connection is listed.
    listedPeer(kLoopback);
    chatCallList.callbackFailed(0x0400007F, kLoopback);
    chatCallList.callbackFailed(0x0300007F, kLoopback + 0x1000000);
    EXPECT_EQ(call->getState(), ChatCall::CONNECTING);
    EXPECT_EQ(chatUI.eventCount(), 0u);
    chatCallList.callbackFailed(0x0300007F, kLoopback);
    EXPECT_EQ(call->getState(), ChatCall::CLOSED);
    EXPECT_EQ(chatUI.events(), std::vector<std::string>{"changed carl"});
    ::close(listener);
}

TEST_F(ChatCalls, UsersWithoutHashesAreToldApartByClientIdAndServer) {
    // Low IDs: nobody can be reached (no server connection), so the calls
    // are closed; what matters is that they are two.
    UserMeta one;
    one.clientId = 5;
    one.serverIp = kOwnServer;
    UserMeta two;
    two.clientId = 6;
    two.serverIp = kOwnServer;
    ChatCall* first = chatCallList.getOrOpen(&one);
    ChatCall* second = chatCallList.getOrOpen(&two);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getState(), ChatCall::CLOSED);
    // Being closed does not hide a call: the same user gets the existing one back, not a second.
    EXPECT_EQ(chatCallList.getOrOpen(&one), first);
    // A known hash on both sides names the user whatever the IDs.
    UserMeta hashed;
    scriptedUser(&hashed, 8, "eight");
    UserMeta rehashed;
    scriptedUser(&rehashed, 9, "nine");
    ChatCall* third = chatCallList.getOrOpen(&hashed);
    EXPECT_NE(third, first);
    // IDs 8 and 9 and the names differ, but the hash is the same, so no fourth call is made.
    EXPECT_EQ(chatCallList.getOrOpen(&rehashed), third);
    EXPECT_EQ(chatCallList.count(), 3);
}

TEST_F(ChatCalls, FriendWithoutHashDoesNotAdmitAStrangerWithoutHash) {
    preferences.pmAllow = ChatCallList::PM_FRIENDS_AND_CALLS;
    // A friend added by address has no hash. Were two missing hashes taken as equal, the stranger
    // below would pass as this friend.
    ASSERT_TRUE(friendList.addByAddress(0x0900007F, 4662));
    UserMeta stranger;
    stranger.clientId = 7;
    // False means the message was refused, and the empty list shows that no call was left behind.
    EXPECT_FALSE(chatCallList.gotMessage(&stranger, "let me in"));
    EXPECT_EQ(chatCallList.count(), 0);
}

}  // namespace
