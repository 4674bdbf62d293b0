// RemoteQueueList: the users whose upload queues this client waits in.
#pragma once

class RemoteQueueList {
public:
    // Forgets every entry (the remote queues know this client by its old ID).
    void clear();
};

extern RemoteQueueList remoteQueueList;
