// UploadPool: the upload queue and the granted upload slots.
#pragma once

class UploadPool {
public:
    // The work queue's idle pass: time-outs, rates and slot granting.
    void tick(int elapsedMs);
    // Drops every upload, queue entry and slot (the client's stop).
    void clear();
};

extern UploadPool uploadPool;
