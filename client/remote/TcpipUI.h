// TcpipUI: the remote-controller user interface, put in front of the console
// one by the start-up argument "-". Creating it opens the remote-controller
// listener. Every core event passes through it: while a controller is logged
// in the event goes to that controller as a message, otherwise (and for
// printed lines and download and upload changes in any case) to the console
// interface it wraps. Debug text only ever reaches the console.
//
// Events come from every thread. The attached controller is guarded by one
// lock held for the whole of each send to it, and the controller detaches
// itself under that lock before it is destroyed, so no thread sends to a
// controller that is going away. Lock order: a connection's own mutex or a
// list's lock, then this lock, then the controller's outgoing queue or the
// kept results' lock; no other record list is locked under it.
#pragma once

#include <atomic>

#include "client/app/CoreUIInterface.h"
#include "client/files/FileList.h"
#include "zqmin/threads/zq_lock.h"

class GUIController;
class GUIControllerDoor;
class MD4Hash;
class Packet;
class SocketPool;

class TcpipUI : public CoreUIInterface {
public:
    // The listener's time-out; it only matters through a proxy.
    static constexpr int listenTimeoutMs = 10000;
    // Texts are expanded into this many bytes (longer ones are cut).
    static constexpr int textLimit = 1024;

    // Wraps inner and listens on adminDoorPort through the client's socket
    // loop.
    explicit TcpipUI(CoreUIInterface* inner);
    // The same with another socket loop and port.
    TcpipUI(CoreUIInterface* inner, SocketPool* pool, int port);
    // Destroys the kept results; a listener still open no longer makes
    // controllers for this object.
    ~TcpipUI() override;

    // The interface it wraps.
    CoreUIInterface* getInner() const { return inner; }

    // Attaches controller when none is attached; false otherwise.
    bool attachController(GUIController* controller);
    // When controller is the attached one, none is attached any more.
    void detachController(GUIController* controller);
    // Whether a controller is attached.
    bool hasController();
    // A copy of the kept result with that file hash, or null.
    FileMeta* copyResult(const MD4Hash& hash);
    // The kept result with that file hash, or null; valid only until the
    // kept results change.
    FileMeta* findResult(const MD4Hash& hash);
    // The number of kept results.
    int resultCount() { return results.count(); }
    // The listener forgets its owner or its owner forgets it.
    void doorGone(GUIControllerDoor* gone);
    // The listener, or null when it could not listen or has gone.
    GUIControllerDoor* getDoor() { return door.load(); }

    void println(const char* format, ...) override UI_PRINTF_FORMAT(2, 3);
    void print(const char* format, ...) override UI_PRINTF_FORMAT(2, 3);
    void debug(const char* format, ...) override UI_PRINTF_FORMAT(2, 3);
    void printFlush(const char* format, ...) override UI_PRINTF_FORMAT(2, 3);

    void serverConnected(const char* serverName) override;
    void serverDisconnected() override;
    void serverStats(int files, int users) override;
    void extendingTo(const char* serverName) override;
    void addSearchResult(FileMeta* result) override;
    void searchResults(FileList* list, bool more) override;
    void downloadAdded(Download* download) override;
    void downloadRemoved(Download* download) override;
    void uploadAdded(Upload* upload) override;
    void uploadRemoved(Upload* upload) override;
    void uploadSlotAdded(UploadSlot* slot, const char* userName) override;
    void uploadSlotRemoved(UploadSlot* slot) override;
    void gotUserFileList(FileList* files) override;
    void hashingStatus(const char* text) override;
    void friendsChanged() override;
    void callText(ChatCall* call, const char* text) override;
    void callChanged(ChatCall* call) override;
    LLsafe* uploads() override;
    LLsafe* downloads() override;

private:
    // Queues packet to the attached controller and answers true; without
    // one, deletes it and answers false. The caller holds controllerLock.
    bool sendLocked(Packet* packet) ZQ_REQUIRES(controllerLock);
    // A frame of the opcode alone, or with one string.
    static Packet* opcodeFrame(int opcode);
    static Packet* textFrame(int opcode, const char* text);
    // Sends the frame when a controller is attached; false (frame deleted)
    // otherwise.
    bool sendToController(Packet* packet);

    std::atomic<GUIControllerDoor*> door{nullptr};
    // Guards the attached controller: core events arrive on every thread
    // while the socket loop attaches and detaches it. Its place in the lock
    // order is given at the top of this file.
    zq_mutex controllerLock;
    GUIController* controller ZQ_GUARDED_BY(controllerLock) = nullptr;
    CoreUIInterface* inner;
    // The results the controller saw, owned; a locked list.
    FileList results;
};
