// Download: one file being downloaded, shared by reference count.
#pragma once

#include "framework/containers/RefCounter.h"

class UserMeta;

class Download : public RefCounter {
public:
    // Work-queue messages 12, 13 and 14.
    void pause();
    void resume();
    void cancel();
    // A user who has the file (a server's answer or a requesting peer).
    void addSource(UserMeta* user);
};
