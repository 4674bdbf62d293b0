// UploadPool: the upload queue and the granted upload slots.
#pragma once

class UploadPool {
public:
    // The work queue's idle pass: time-outs, rates and slot granting.
    void tick(int elapsedMs);
};

extern UploadPool uploadPool;
