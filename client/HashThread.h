// HashThread: hashes the files of the shared directories.
#pragma once

class LL;

class HashThread {
public:
    // Starts a scan of the directories in dirs (zq_str*), taking the list and
    // its names over.
    void setDirs(LL* dirs);
    // Whether the last scan of the shared directories has finished.
    bool isDone();
    // Stops the thread (the client's stop).
    void stop();
};

extern HashThread hashThread;
