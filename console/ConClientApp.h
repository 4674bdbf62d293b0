// ConClientApp: the console's command interpreter. It registers the console
// commands and keeps what the console shows: the connected server's counts,
// the search results and the downloads and uploads, which the console user
// interface (CLUI) fills from the core's events.
#pragma once

#include <atomic>

#include "client/messageq/Message.h"
#include "framework/MetaList.h"
#include "framework/Servant.h"
#include "framework/containers/LLsafe.h"

class ConClientApp : public Servant {
public:
    // How a command hands work to the work queue: a code and its data.
    using Poster = void (*)(MessageCode code, void* data);

    // Registers the commands and becomes the current interpreter.
    ConClientApp();
    // Deletes the search results.
    ~ConClientApp() override;

    // Posts a work-queue message through poster.
    void post(MessageCode code, void* data) { poster(code, data); }

    // The connected server's file and user counts; 0 until it reports them.
    // Set by the socket-loop thread, read by the console.
    std::atomic<int> files{0};
    std::atomic<int> users{0};
    // Download* shown by the console, one reference held on each.
    LLsafe downloads;
    // Upload* likewise.
    LLsafe uploads;
    // The current search results (FileMeta*), owned.
    MetaList results;
    // The members of the selected collection; no command sets it yet.
    MetaList* selectedCollection = nullptr;
    // The client's work queue; a test may catch the messages instead.
    Poster poster;
};

extern ConClientApp conClientApp;
