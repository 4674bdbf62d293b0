// What the remote-controller tests share: a scripted controller program on
// the far end of a loopback connection that speaks the framing byte for byte,
// a console interface that records the events it is handed, a listener whose
// controllers record the work-queue messages they post instead of posting
// them, and a fixture with a started socket loop and a TcpipUI in front of
// the recording console.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/LanguageTexts.h"
#include "client/download/Download.h"
#include "client/files/FileMeta.h"
#include "client/remote/GUIController.h"
#include "client/remote/GUIControllerDoor.h"
#include "client/remote/TcpipUI.h"
#include "client/settings/Preferences.h"
#include "client/socketloop/STSocketPool.h"
#include "framework/IPPort.h"
#include "framework/NetworkGlobals.h"
#include "framework/Search.h"
#include "framework/Servant.h"
#include "framework/SpecialTagTable.h"
#include "tests/client/CaptureUI.h"
#include "tests/client/RecordBytes.h"
#include "tests/framework/NetTestSupport.h"
#include "tests/support/TestSupport.h"
#include "zqmin/net/zq_tcpip_protocol.h"

namespace remotetest {

using recordbytes::f32;
using recordbytes::specialStr;
using recordbytes::str;
using recordbytes::u16;
using recordbytes::u32;
using testsupport::hex;

inline std::string frameOf(const std::string& payload) {
    return nettest::frame(payload);
}
inline std::string op(int opcode) {
    return std::string(1, char(opcode));
}
inline std::string login(const std::string& name, const std::string& password) {
    return frameOf(op(100) + str(name) + str(password));
}
inline std::string hash16(int first) {
    std::string h;
    for (int i = 0; i < 16; i++)
        h.push_back(char(first + i));
    return h;
}
// A file record in its network form with a Name tag.
inline std::string fileRecord(const std::string& hash, const std::string& name) {
    return hash + u32(0) + u16(0) + u32(1) + specialStr(1, name);
}

// The controller program: one blocking descriptor dialled to the listener.
class ScriptedController : public nettest::BlockingEnd {
public:
    explicit ScriptedController(int port) : BlockingEnd(nettest::connectLoopback(port)) {}
};

// The console interface: prints as the capture does and logs the core
// events it is handed, one word each.
class RecordingConsole : public CaptureUI {
public:
    void serverConnected(const char* name) override { log("serverConnected " + named(name)); }
    void serverDisconnected() override { log("serverDisconnected"); }
    void serverStats(int files, int users) override {
        log("serverStats " + std::to_string(files) + " " + std::to_string(users));
    }
    void extendingTo(const char* name) override { log("extendingTo " + named(name)); }
    void addSearchResult(FileMeta* result) override {
        log("addSearchResult");
        delete result;
    }
    void searchResults(FileList* list, bool more) override {
        log(std::string("searchResults ") + (more ? "1" : "0"));
        CoreUIInterface::searchResults(list, more);
    }
    void downloadAdded(Download*) override { log("downloadAdded"); }
    void downloadRemoved(Download*) override { log("downloadRemoved"); }
    void uploadAdded(Upload*) override { log("uploadAdded"); }
    void uploadRemoved(Upload*) override { log("uploadRemoved"); }
    void uploadSlotAdded(UploadSlot*, const char* name) override {
        log("uploadSlotAdded " + named(name));
    }
    void uploadSlotRemoved(UploadSlot*) override { log("uploadSlotRemoved"); }
    void gotUserFileList(FileList*) override { log("gotUserFileList"); }
    void hashingStatus(const char* status) override { log("hashingStatus " + named(status)); }
    void friendsChanged() override { log("friendsChanged"); }
    LLsafe* uploads() override { return &uploadList; }
    LLsafe* downloads() override { return &downloadList; }

    std::vector<std::string> events() {
        std::lock_guard<std::mutex> guard(eventLock);
        return eventLog;
    }
    void clearEvents() {
        std::lock_guard<std::mutex> guard(eventLock);
        eventLog.clear();
    }

    LLsafe uploadList;
    LLsafe downloadList;

private:
    static std::string named(const char* t) { return t != nullptr ? t : "(null)"; }
    void log(const std::string& event) {
        std::lock_guard<std::mutex> guard(eventLock);
        eventLog.push_back(event);
    }
    std::mutex eventLock;
    std::vector<std::string> eventLog;
};

// One work-queue message a controller posted.
struct Posted {
    int code;
    void* data;
};

// A controller that records its posts; the test frees their data.
class RecordingController : public GUIController {
public:
    using GUIController::GUIController;
    ~RecordingController() override { freeAll(); }

    std::vector<Posted> posts() {
        std::lock_guard<std::mutex> guard(postLock);
        return posted;
    }
    void freeAll() {
        std::lock_guard<std::mutex> guard(postLock);
        for (const Posted& p : posted) {
            if (p.code == 2)
                delete static_cast<IPPort*>(p.data);
            else if (p.code == 5 || p.code == 6 || p.code == 8 || p.code == 9)
                static_cast<Search*>(p.data)->release();
            else if (p.code == 10)
                delete static_cast<FileMeta*>(p.data);
        }
        posted.clear();
    }

protected:
    void post(MessageCode code, void* data) override {
        std::lock_guard<std::mutex> guard(postLock);
        posted.push_back({code, data});
    }

private:
    std::mutex postLock;
    std::vector<Posted> posted;
};

// A listener for owner whose controllers record their posts; the last one
// made is kept for the test to look at.
class RecordingDoor : public GUIControllerDoor {
public:
    RecordingDoor(SocketPool* pool, int port, TcpipUI* owner)
        : GUIControllerDoor(pool, port, owner), owner(owner) {}
    Connection* makeConnection(std::unique_ptr<zq_socket> socket, SocketPool* pool) override {
        RecordingController* made = new RecordingController(std::move(socket), pool, owner);
        last = made;
        return made;
    }
    std::atomic<RecordingController*> last{nullptr};

private:
    TcpipUI* owner;
};

// A started socket loop, the recording console with a TcpipUI in front of it
// (installed as both globals), a recording listener and a login "ulvo" /
// "secret".
class RemoteFixture : public ::testing::Test {
protected:
    void SetUp() override {
        initSpecialTags();
        loadLanguage(nullptr);
        if (globalProtocol == nullptr)
            globalProtocol = zq_create_tcpip_protocol(nullptr).release();
        sendBudget = kUnlimitedBudget;
        receiveBudget = kUnlimitedBudget;
        preferences.userMaxUpF = 0;
        preferences.userMaxDownF = 0;
        preferences.setAdminLogin("ulvo", "secret");
        savedServant = currentServant;
        currentServant = &servant;
        pool.start();
        front = std::make_unique<TcpipUI>(&console, &pool, testsupport::freeLoopbackPort());
        globalUI = front.get();
        globalCoreUI = front.get();
        port = testsupport::freeLoopbackPort();
        door = new RecordingDoor(&pool, port, front.get());
        door->listen(1000);
        ASSERT_TRUE(door->hasSocket());
    }
    void TearDown() override {
        pool.stop();
        pool.deleteAll();
        globalUI = &console;
        globalCoreUI = &console;
        front.reset();
        currentServant = savedServant;
        preferences.setAdminLogin("", "");
    }

    // A controller that has logged in, with its initial state read (none).
    std::unique_ptr<ScriptedController> loggedIn() {
        auto controller = std::make_unique<ScriptedController>(port);
        controller->send(login("ulvo", "secret"));
        nettest::eventually([&] { return front->hasController(); });
        EXPECT_TRUE(front->hasController());
        return controller;
    }
    RecordingController* lastController() { return door->last.load(); }
    // Waits until the controller has posted n messages.
    std::vector<Posted> postsOnce(size_t n) {
        nettest::eventually([&] { return lastController()->posts().size() >= n; });
        return lastController()->posts();
    }

    RecordingConsole console;
    // The interpreter the controller's lines and its stop go to.
    Servant servant;
    Servant* savedServant = nullptr;
    STSocketPool pool;
    std::unique_ptr<TcpipUI> front;
    RecordingDoor* door = nullptr;
    int port = 0;
};

}  // namespace remotetest
