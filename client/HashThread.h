// HashThread: hashes the files of the shared directories.
#pragma once

class LL;

class HashThread {
public:
    // Starts a scan of the directories in dirs (zq_str*), taking the list and
    // its names over.
    void setDirs(LL* dirs);
};

extern HashThread hashThread;
