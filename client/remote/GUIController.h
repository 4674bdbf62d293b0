// GUIController: the connection to one remote-controller program. Its first
// message must be the login (opcode 100: the remote-control name and
// password); nothing else runs before a login that Preferences accepts and
// that finds no other controller attached. Afterwards it takes commands
// (searches, downloads, server choice, console lines, lists and statistics),
// sends the replies, an initial picture of the downloads and uploads, the
// status records its pusher sends every period, and the events its TcpipUI
// forwards. Its traffic lifts the socket loop's byte budgets and is not
// counted in the bandwidth figures.
//
// Every length and count in a controller message is checked against what
// the frame holds; a message cut short raises the base library's error, which
// ends the connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "client/messageq/Message.h"
#include "client/remote/LoginGate.h"
#include "client/remote/UIStatusThread.h"
#include "framework/Connection.h"

class CoreUIInterface;
class Download;
class MD4Hash;
class MetaList;
class Packet;
class Search;
class TcpipUI;
class Upload;
class zq_str;

class GUIController : public Connection {
public:
    // Opcodes from the controller.
    enum {
        opLogin = 100,
        opStop = 101,
        opCommandLine = 102,
        opConnect = 200,
        opDisconnect = 201,
        opSearch = 202,
        opExtendSearch = 203,
        opMoreResults = 204,
        opSearchAlternate = 205,
        opExtendAlternate = 206,
        opDownloadResult = 207,
        opPause = 208,
        opResume = 209,
        opCancel = 210,
        opPriority = 211,
        opNothing = 212,
        opAskServers = 213,
        opAskFriends = 214,
        opAskSharedDirs = 215,
        opSharedDirCount = 216,
        opDownloadsPushOn = 217,
        opDownloadsPushOff = 218,
        opUploadsPushOn = 219,
        opUploadsPushOff = 220,
        opRemoveServer = 221,
        opAddServer = 222,
        opServerPreference = 223,
        opAskSharedFiles = 224,
        opAskOptions = 225,
        opDownloadRecord = 226,
        opAskAvailability = 227,
        opAskStats = 228,
    };
    // Opcodes to the controller.
    enum {
        opServerMessage = 56,
        opServerList = 170,
        opFriendList = 171,
        opSharedDirs = 172,
        opSharedFiles = 173,
        opAvailability = 174,
        opStats = 175,
        opStatusText = 182,
        opDownload = 188,
        opUpload = 190,
        opDownloadStatus = 197,
        opUploadStatus = 198,
        opOptions = 199,
    };
    static constexpr int statusPeriodMs = 3000;
    // A link that has not logged in this long after it was accepted is
    // closed: every open link holds a socket and a place in the loop.
    static constexpr int64_t loginTimeoutMs = 30000;

    // Over an accepted socket in pool, for owner (the listener's TcpipUI).
    GUIController(std::unique_ptr<zq_socket> socket, SocketPool* pool, TcpipUI* owner);
    // Detaches from the owner, stops the pusher, releases the search.
    ~GUIController() override;

    // The connection's step with the byte budgets lifted; the connection's
    // byte counters are cleared afterwards.
    void doTask(SocketPool* pool) override;
    // The commands; always keeps the connection.
    bool processMessage(int opcode, zq_file* payload) override;
    // The login: it waits for its turn at the owner's login gate; false
    // closes the connection (not a login, or too many logins waiting).
    bool processFirstMessage(int opcode, zq_file* payload) override;
    // While a login waits for its check, nothing more is read; the link is
    // selected once the check has answered, and closed once it has not
    // logged in within loginTimeoutMs.
    bool poll() override;

    // 198 when uploads push is on, then 197 when downloads push is on.
    void sendStatus();
    void sendUpload(Upload* upload);
    void sendDownload(Download* download);
    void sendStatusText(const char* text);
    void sendServerMessage(const char* text);
    void sendSharedFiles();
    void sendSharedDirs();
    void sendOptions();
    // The server link, every download and every upload of the interface.
    void sendInitialState();
    void sendAvailability(Download* download);
    void sendStats();
    void sendServerList();
    void sendFriendList();

    // (year - 2000) x 65536 + month x 256 + day of a date text such as
    // "Jun 28 2002"; 0 when it is no such date.
    static uint32_t buildDate(const char* text);
    // Reads a string whose length must lie within what file still holds;
    // raises the base library's error otherwise.
    static void readString(zq_file* file, zq_str* out);
    // A string's length, read before its bytes; ok false, and the base
    // library's error raised, when it passes what file still holds.
    static unsigned readStringLength(zq_file* file, bool* ok);

    bool isLoggedIn() const { return firstMessageSeen; }
    // Whether a login waits for its password check.
    bool isLoginWaiting() const { return pendingLogin != nullptr; }
    bool pushesDownloads() const { return downloadsPush.load(); }
    bool pushesUploads() const { return uploadsPush.load(); }
    UIStatusThread* getStatusThread() { return &statusThread; }
    // The search the controller sent last (one reference held here).
    Search* getSearch() { return search; }

protected:
    // Hands a message to the work queue; tests replace it.
    virtual void post(MessageCode code, void* data);

private:
    // Frames for the senders: the size walk and the write of a list hold the
    // list's lock each; the frame is what was written.
    void sendListReply(int opcode, MetaList* list);
    void queue(Packet* packet);
    // The command step of processMessage.
    void command(int opcode, zq_file* payload);
    void newSearch(zq_file* payload, MessageCode code);
    void postSearch(MessageCode code);
    // The download with the hash that comes next in payload, one reference
    // added, or null.
    static Download* readDownload(zq_file* payload);
    void stopPusherUnlessWanted();
    // The interface whose lists the status walks.
    CoreUIInterface* userInterface();
    // Applies the answer of the login's check (socket-loop thread).
    void finishLogin();
    // Milliseconds of a steady clock.
    static int64_t nowMs();

    UIStatusThread statusThread;
    // Written on the socket-loop thread, read by the pusher.
    std::atomic<bool> uploadsPush{false};
    std::atomic<bool> downloadsPush{false};
    TcpipUI* owner;
    // The last search received; one reference held by the controller.
    Search* search;
    // The login waiting for its check, or null; socket-loop thread only.
    std::shared_ptr<LoginRequest> pendingLogin;
    // When the link was accepted.
    const int64_t acceptedAt;
};
