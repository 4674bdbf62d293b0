// MainServer: the connection to the index server the client is logged in to.
#pragma once

class FileList;

class MainServer {
public:
    // Offers the files of list to the server (message 21).
    void publish(FileList* list);
};
