// The server manager: the known index servers, the connection to one of them
// and the routing of searches to the connected server or to others over UDP.
#pragma once

#include <cstdint>

struct IPPort;
class MainServer;
class Search;

class ServerManager {
public:
    // Work-queue message 2: connects to address (taken over and freed), or to
    // the best server when it is null.
    void connectTo(IPPort* address);
    // Work-queue message 3.
    void disconnect();
    // Work-queue message 4: tries the next queued server.
    void connectNextLocked();
    // Work-queue messages 5 (flag true) and 6 (flag false).
    void search(Search* search, bool flag);
    // Work-queue message 7.
    void moreResults();
    // Work-queue messages 8 (flag true) and 9 (flag false).
    void searchNextServer(Search* search, bool flag);
    // Work-queue message 27: merges the servers of another server-list file.
    void addServersFromFile(const char* path);
    // The work queue's idle pass: UDP queries and source timers.
    void tick(int elapsedMs);
    // The connected or logging-in server, or null.
    MainServer* getCurrent();
    // Reads the server list from path (the client's start).
    void loadServers(const char* path);
    // Writes the server list to path (the client's save).
    bool saveServers(const char* path);
};

extern ServerManager serverManager;
