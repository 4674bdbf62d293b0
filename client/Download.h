// Download: one file being downloaded, shared by reference count.
#pragma once

#include "framework/containers/RefCounter.h"

class Download : public RefCounter {
public:
    // Work-queue messages 12, 13 and 14.
    void pause();
    void resume();
    void cancel();
};
