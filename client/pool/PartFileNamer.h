// PartFileNamer: names the data files of new downloads "%u.part" in the temp
// directory. Its counter starts at 0 with the program and only grows, so one
// run never hands out a name twice; names that already exist are skipped.
#pragma once

#include <cstdint>

#include "zqmin/string/zq_str.h"
#include "zqmin/threads/zq_mutex.h"

class PartFileNamer {
public:
    PartFileNamer() = default;
    PartFileNamer(const PartFileNamer&) = delete;
    PartFileNamer& operator=(const PartFileNamer&) = delete;

    // The next number whose "%u.part" does not exist in the temp directory,
    // as the name "%u.part" (without the directory).
    void newPartName(zq_str* name) ZQ_EXCLUDES(mutex);

private:
    // Makes names unique across the threads that start downloads. A leaf,
    // taken under the lock of the download whose file is created.
    zq_mutex mutex;
    uint32_t counter ZQ_GUARDED_BY(mutex) = 0;
};

extern PartFileNamer partFileNamer;
