// DataDirLock: one client per data directory. At start the client takes an
// exclusive lock on the lock file of its base directory and holds it until
// the process ends; a second client on the same directory finds it taken and
// stops before it reads or writes any state file, so two clients never write
// the same files.
#pragma once

#include <string>

class DataDirLock {
public:
    // The lock file's name in the base directory.
    static constexpr const char* fileName = "tarnwick.lock";

    DataDirLock() = default;
    // Gives the lock back.
    ~DataDirLock();
    DataDirLock(const DataDirLock&) = delete;
    DataDirLock& operator=(const DataDirLock&) = delete;

    enum Result { TAKEN, IN_USE, FAILED };
    // Takes the lock of directory without waiting: TAKEN, IN_USE when another
    // process holds it, FAILED when the lock file cannot be opened.
    Result take(const char* directory);

private:
    // The open lock file; -1 while no lock is held.
    int fd = -1;
};
