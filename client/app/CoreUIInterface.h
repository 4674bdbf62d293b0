// CoreUIInterface: the events through which the client core reports to the
// user interface in front of it (the server link, search results, downloads
// and uploads coming and going, upload slots, a friend's file list, hashing
// progress, private messages). It is also the output sink, so the same object
// prints. Every event has a default that does nothing (or returns null), so
// an implementation overrides only what it shows.
//
// Events arrive on the socket-loop, work-queue, hashing and status threads,
// often at the same time; the interface takes no lock, and an implementation
// that keeps state locks it itself.
#pragma once

#include "framework/UIInterface.h"

class ChatCall;
class Download;
class FileList;
class FileMeta;
class LLsafe;
class Upload;
class UploadSlot;

class CoreUIInterface : public UIInterface {
public:
    CoreUIInterface() = default;
    ~CoreUIInterface() override;

    // The client ID arrived from the server, or the server described itself:
    // its name, or its dotted address when it has none.
    virtual void serverConnected(const char* serverName);
    // The current server connection ended.
    virtual void serverDisconnected();
    virtual void serverStats(int files, int users);
    // An extended search is about to go to that server over UDP.
    virtual void extendingTo(const char* serverName);
    // One result of an extended search; the receiver owns it from then on.
    virtual void addSearchResult(FileMeta* result);
    // A result list from the connected server; the receiver owns the list
    // and its records. The default deletes both.
    virtual void searchResults(FileList* results, bool more);
    // A Download or Upload stays valid while the receiver holds a reference
    // to it: a receiver that keeps one adds a reference here and releases it
    // at the matching "removed" event.
    virtual void downloadAdded(Download* download);
    virtual void downloadRemoved(Download* download);
    virtual void uploadAdded(Upload* upload);
    virtual void uploadRemoved(Upload* upload);
    // A slot is only an identity: it may be gone after uploadSlotRemoved.
    virtual void uploadSlotAdded(UploadSlot* slot, const char* userName);
    virtual void uploadSlotRemoved(UploadSlot* slot);
    // The selected friend's shared files; the friend list keeps the list.
    virtual void gotUserFileList(FileList* files);
    virtual void hashingStatus(const char* text);
    // A friend's connection state changed.
    virtual void friendsChanged();
    // Kept free for events to come; nothing raises them.
    virtual void spareEvent1();
    virtual void spareEvent2();
    virtual void spareEvent3();
    virtual void callText(ChatCall* call, const char* text);
    virtual void callChanged(ChatCall* call);
    // The interface's lists of Upload* and Download*, for the remote
    // controller's status; null when it keeps none.
    virtual LLsafe* uploads();
    virtual LLsafe* downloads();
    // The saved lists have been loaded.
    virtual void loadFinished();
};

// The interface the core reports through; always the same object as
// globalUI. Set by the program's start-up before the client starts; replaced
// only by a start-up argument, atomically.
extern UIPointer<CoreUIInterface> globalCoreUI;
