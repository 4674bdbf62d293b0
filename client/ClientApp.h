// ClientApp: the client itself, which owns the file lists, the worker threads,
// the socket loop, the search-result filter and the shared directories, and
// knows the order in which the client starts, loads, saves and stops.
#pragma once

#include "client/SearchFilter.h"

class FileMeta;
class LL;
class zq_protocol;
struct zq_proxy_settings;

class ClientApp {
public:
    ClientApp();
    virtual ~ClientApp();
    ClientApp(const ClientApp&) = delete;
    ClientApp& operator=(const ClientApp&) = delete;

    // Work-queue message 0: loads the saved lists.
    void load();
    // Work-queue message 1 and the client's stop: saves every list.
    void save();
    // Work-queue message 17: offers the not yet published shared files.
    void publish();
    // Work-queue message 18: adds one hashed file to the shares.
    void addShared(FileMeta* file);
    // Appends a copy (zq_str*) of each shared-directory name to list.
    void getSharedDirs(LL* list);

    SearchFilter searchFilter;
};

extern ClientApp clientApp;

// Replaces the protocol object in slot by a new one for the proxy settings
// (a direct one without settings).
void installProtocol(zq_protocol** slot, const zq_proxy_settings* settings);
