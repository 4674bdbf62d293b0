// FSS_BadSource ("Bad Source"): the source cannot be used; the download
// deletes it at its next tick.
#pragma once

#include "client/download/FileSourceState.h"

class FSS_BadSource : public FileSourceState {
public:
    explicit FSS_BadSource(FileSource* source);
    // Already bad.
    void cancel() override {}
    bool tick(int) override { return false; }
};
