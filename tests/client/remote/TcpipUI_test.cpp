// The interface in front of the console: every event reaches the console
// exactly as without it while no controller is attached; with one attached,
// each event becomes its message to exact bytes, and lines, downloads and
// uploads reach the console as well; debug text only ever the console.
#include "client/remote/TcpipUI.h"

#include <gtest/gtest.h>

#include <thread>

#include "client/peer/Peer.h"
#include "client/upload/Upload.h"
#include "client/upload/UploadSlot.h"
#include "client/users/UserMeta.h"
#include "tests/client/remote/RemoteTestSupport.h"

namespace {

using namespace remotetest;

// Both of the first two tests raise the same calls through raiseEvents, so their expectations
// differ only by whether a controller is attached. Search, download and upload events need objects
// of their own and have separate tests.
class TcpipUITest : public RemoteFixture {
protected:
    // Raises every event once, through the interface in front.
    void raiseEvents(UploadSlot* slot) {
        front->println("line %d", 7);
        front->print("text %s", "t");
        front->debug("debug %d", 1);
        front->serverConnected("srv");
        front->serverDisconnected();
        front->serverStats(10, 20);
        front->extendingTo("other");
        front->hashingStatus("hashing");
        front->friendsChanged();
        front->uploadSlotAdded(slot, "bob");
        front->uploadSlotRemoved(slot);
    }
};

TEST_F(TcpipUITest, WithoutAControllerEveryEventReachesTheConsole) {
    UserMeta user;
    UploadSlot slot(&user);
    // Debug text is printed only while verbose is set. The later "not shown" call, made with it
    // off, must leave no trace in the expected text.
    front->verbose = true;
    raiseEvents(&slot);
    front->verbose = false;
    front->debug("not shown");
    // Only println ends its line, so the print and debug texts run together as "text tdebug 1".
    EXPECT_EQ(console.text(), "line 7\ntext tdebug 1");
    EXPECT_EQ(
        console.events(),
        (std::vector<std::string>{"serverConnected srv", "serverDisconnected", "serverStats 10 20",
                                  "extendingTo other", "hashingStatus hashing", "friendsChanged",
                                  "uploadSlotAdded bob", "uploadSlotRemoved"}));
    // Comparing addresses shows that front hands out the console's own lists rather than copies.
    EXPECT_EQ(front->uploads(), &console.uploadList);
    EXPECT_EQ(front->downloads(), &console.downloadList);
}

TEST_F(TcpipUITest, WithAControllerEventsBecomeMessages) {
    // The login has to be complete before any event is raised, since an event raised earlier would
    // go to the console and its frame would never arrive.
    auto controller = loggedIn();
    UserMeta user;
    UploadSlot slot(&user);
    front->verbose = true;
    raiseEvents(&slot);
    front->verbose = false;
    // The slot is known to the controller only by this number, so the added and removed messages
    // must carry the same one. It is also checked to be nonzero below.
    const uint32_t handle = slot.getHandle();
    for (const std::string& expected : {
             // Frames are read one by one in the order raised, so a missing or surplus message
             // shows up as a mismatch at the next entry. A frame for the debug text, for instance,
             // would turn up where opcode 182 (0xB6) is expected. The println frame carries no
             // newline; its opcode alone sets it apart from print.
             frameOf(op(0xB4) + str("line 7")),
             frameOf(op(0xB5) + str("text t")),
             frameOf(op(182) + str("srv")),
             frameOf(op(0xB7)),
             frameOf(op(0xB8) + u32(10) + u32(20)),
             frameOf(op(0xB9) + str("other")),
             frameOf(op(0xC3) + str("hashing")),
             frameOf(op(0xAB)),
             frameOf(op(0xC0) + u32(handle) + str("bob")),
             frameOf(op(0xC1) + u32(handle)),
         })
        EXPECT_EQ(hex(controller->frame()), hex(expected));
    // The line goes to the console too; debug text only there.
    EXPECT_EQ(console.text(), "line 7\ndebug 1");
    EXPECT_TRUE(console.events().empty());
    EXPECT_NE(handle, 0u);
}

TEST_F(TcpipUITest, TextsAreExpandedOnceAndCutTo1023Characters) {
    auto controller = loggedIn();
    // The expanded text itself contains percent signs. Using it as a format a second time would
    // make "%s" and "%d" read arguments that were never passed.
    front->println("%s", "100% %s %d");
    EXPECT_EQ(hex(controller->frame()), hex(frameOf(op(0xB4) + str("100% %s %d"))));
    const std::string longText(3000, 'x');
    front->print("%s", longText.c_str());
    EXPECT_EQ(hex(controller->frame()), hex(frameOf(op(0xB5) + str(std::string(1023, 'x')))));
    // The 3000 characters are absent here because print, unlike println, goes only to an attached
    // controller.
    EXPECT_EQ(console.text(), "100% %s %d\n");
}

TEST_F(TcpipUITest, SearchResultsGoToTheControllerAndAreKept) {
    FileList* list = new FileList();
    FileMeta* record = new FileMeta();
    for (int i = 0; i < 16; i++)
        record->hash.bytes[i] = uint8_t(0x30 + i);
    record->setName("a.mp3");
    list->add(record);
    auto controller = loggedIn();
    // The test never deletes this list: front keeps it, and the lookup below returns the very same
    // record pointer. Once another list replaces it, record is no longer used.
    front->searchResults(list, true);
    EXPECT_EQ(hex(controller->frame()),
              hex(frameOf(op(0xBB) + u32(1) + fileRecord(hash16(0x30), "a.mp3") + op(1))));
    EXPECT_EQ(front->resultCount(), 1);
    FileMeta* single = new FileMeta();
    single->setName("b.avi");
    front->addSearchResult(single);
    EXPECT_EQ(hex(controller->frame()),
              hex(frameOf(op(0xBA) + fileRecord(std::string(16, '\0'), "b.avi"))));
    // A single result is added to the kept list instead of replacing it: 1 + 1 = 2.
    EXPECT_EQ(front->resultCount(), 2);
    MD4Hash hash;
    for (int i = 0; i < 16; i++)
        hash.bytes[i] = uint8_t(0x30 + i);
    EXPECT_EQ(front->findResult(hash), record);
    // A new list replaces the kept results.
    front->searchResults(new FileList(), false);
    EXPECT_EQ(hex(controller->frame()), hex(frameOf(op(0xBB) + u32(0) + op(0))));
    EXPECT_EQ(front->resultCount(), 0);
    EXPECT_TRUE(console.events().empty());

    // This list is on the stack and stays the caller's, so gotUserFileList may not delete it,
    // unlike the lists given to searchResults.
    FileList friendFiles;
    front->gotUserFileList(&friendFiles);
    EXPECT_EQ(hex(controller->frame()), hex(frameOf(op(0xC2) + u32(0))));
}

TEST_F(TcpipUITest, DownloadAndUploadChangesReachBoth) {
    auto controller = loggedIn();
    Download* download = new Download();
    // The test holds its own reference, so the object stays valid through both events until the
    // release at the end.
    download->addRef();
    front->downloadAdded(download);
    front->downloadRemoved(download);
    // Without a data file the download has no record to send: only its
    // removal, by its (still zero) hash.
    EXPECT_EQ(hex(controller->frame()), hex(frameOf(op(0xBD) + std::string(16, '\0'))));
    Upload* upload = new Upload();
    upload->addRef();
    front->uploadAdded(upload);
    front->uploadRemoved(upload);
    // An upload made without a peer has no user to name, so neither event yields a message.
    // Silence is checked over a stretch of time, as there is no frame to wait for.
    EXPECT_TRUE(controller->quietFor(200));
    EXPECT_EQ(console.events(), (std::vector<std::string>{"downloadAdded", "downloadRemoved",
                                                          "uploadAdded", "uploadRemoved"}));
    upload->release();
    download->release();
}

TEST_F(TcpipUITest, AfterTheControllerGoesEventsGoToTheConsoleAgain) {
    auto controller = loggedIn();
    front->serverStats(1, 2);
    EXPECT_EQ(hex(controller->frame()), hex(frameOf(op(0xB8) + u32(1) + u32(2))));
    controller->closeNow();
    // The disconnect is noticed some time after the close, not at once. Events raised before then
    // could still be routed to the departed controller and be missing from the console.
    ASSERT_TRUE(nettest::eventually([&] { return !front->hasController(); }));
    front->serverStats(3, 4);
    front->print("back");
    EXPECT_EQ(console.events(), (std::vector<std::string>{"serverStats 3 4"}));
    EXPECT_EQ(console.text(), "back");
}

TEST_F(TcpipUITest, ManyThreadsReportWhileControllersComeAndGo) {
    std::atomic<bool> done{false};
    std::vector<std::thread> reporters;
    for (int t = 0; t < 4; t++)
        reporters.emplace_back([&] {
            while (!done.load()) {
                front->serverStats(1, 2);
                front->print("x");
            }
        });
    for (int i = 0; i < 5; i++) {
        auto controller = loggedIn();
        // Reading one frame proves that a report really went through this controller before it is
        // closed under the running reporters.
        controller->frame();
        controller->closeNow();
        ASSERT_TRUE(nettest::eventually([&] { return !front->hasController(); }));
    }
    // The reporters loop until they see this flag, so it must be set before the joins or they
    // would wait forever.
    done = true;
    for (std::thread& t : reporters)
        t.join();
}

TEST(TcpipUIListener, APortInUsePrintsTheDoorsLineAndTheConsoleGoesOn) {
    initSpecialTags();
    if (globalProtocol == nullptr)
        globalProtocol = zq_create_tcpip_protocol(nullptr).release();
    RecordingConsole console;
    int port = 0;
    // The descriptor stays open until front is gone, which keeps the port occupied while the
    // TcpipUI constructor tries to listen on it.
    const int taken = nettest::listenLoopback(&port);
    STSocketPool pool;
    {
        TcpipUI front(&console, &pool, port);
        // Failing to listen leaves a null door and a usable interface, so callers of getDoor must
        // expect null.
        EXPECT_EQ(front.getDoor(), nullptr);
        front.println("still");
    }
    ::close(taken);
    EXPECT_EQ(console.text(),
              "Can't Listen for connections. Please adjust your proxy settings in the options "
              "tab.\nstill\n");
}

}  // namespace

namespace {

using namespace remotetest;

class TcpipUIDownloadTest : public RemoteFixture {};

TEST_F(TcpipUIDownloadTest, ANewDownloadIsSentWithItsRecordPriorityAndPathAndItsAvailability) {
    testsupport::TempDir dir;
    // The directory must be set before startNew, which places the download's data file there.
    preferences.setTempDir(dir.path().c_str());
    auto controller = loggedIn();
    FileMeta record;
    record.setName("a.bin");
    int32_t size = 1000;
    record.setSpecialTag(ST_SIZE, &size);
    for (int i = 0; i < 16; i++)
        record.hash.bytes[i] = uint8_t(0x70 + i);
    Download* download = new Download();
    download->addRef();
    // No event is raised by hand in this test: startNew itself reports the new download, and the
    // message and console entry checked below come from that.
    ASSERT_TRUE(download->startNew(&record));
    FileMeta* kept = download->getPartialFile()->getFileMeta();
    recordbytes::Sink form;
    // The expected record bytes come from the same toNetwork the message uses, so this test pins
    // what surrounds the record, not the record's own layout.
    kept->toNetwork(&form);
    const std::string path = kept->getPath();
    // Searching backwards from position 0 can match only at the start, so this is a test that the
    // path begins with the temporary directory.
    EXPECT_EQ(path.rfind(dir.path(), 0), 0u);
    EXPECT_EQ(hex(controller->frame()), hex(frameOf(op(188) + form.bytes() + op(1) + str(path))));
    EXPECT_EQ(console.events(), (std::vector<std::string>{"downloadAdded"}));
    // The progress counters: one range of the whole file that no source
    // offers yet.
    lastController()->sendAvailability(download);
    // The payload is 29 bytes: opcode 1, hash 16, range count 2, the range 4 + 4, and its source
    // count 2.
    EXPECT_EQ(hex(controller->frame()),
              hex(frameOf(op(174) + hash16(0x70) + u16(1) + u32(0) + u32(1000) + u16(0))));
    download->getPartialFile()->cancel();
    download->release();
}

}  // namespace

namespace {

using namespace remotetest;

class TcpipUIUploadTest : public RemoteFixture {};

TEST_F(TcpipUIUploadTest, AnUploadIsSentWithItsFileNameAndUserAndRemovedByUserHash) {
    auto controller = loggedIn();
    // The address keeps its first octet in the lowest byte, here 0x7F, which makes it a loopback
    // address.
    Peer* peer = new Peer(0x0500007F, 4662);
    UserMeta* user = peer->getUser();
    for (int i = 0; i < 16; i++)
        user->hash.bytes[i] = uint8_t(0x20 + i);
    user->setName("bob");
    // A null file is enough, because the messages carry only the name and the user's record.
    Upload* upload = new Upload(std::unique_ptr<zq_file>(), peer, "f.txt");
    upload->addRef();
    recordbytes::Sink form;
    user->toNetwork(&form);
    front->uploadAdded(upload);
    EXPECT_EQ(hex(controller->frame()), hex(frameOf(op(190) + str("f.txt") + form.bytes())));
    // Removal sends no name, only the user's 16 hash bytes, 0x20 to 0x2F.
    front->uploadRemoved(upload);
    EXPECT_EQ(hex(controller->frame()), hex(frameOf(op(0xBF) + hash16(0x20))));
    EXPECT_EQ(console.events(), (std::vector<std::string>{"uploadAdded", "uploadRemoved"}));
    // The upload was built on the peer, so it is released first, while the peer still exists.
    upload->release();
    peer->release();
}

}  // namespace
