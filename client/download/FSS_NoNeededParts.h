// FSS_NoNeededParts ("No Needed Parts"): the source has nothing this
// download needs; its map is forgotten and it is asked again after 30 min.
#pragma once

#include "client/download/FileSourceState.h"

class FSS_NoNeededParts : public FileSourceState {
public:
    static constexpr int waitMs = 1800000;

    explicit FSS_NoNeededParts(FileSource* source);
    bool tick(int ms) override;
    // A part it offers is missing again: it is asked anew.
    void partLost(int part, int32_t start, int32_t end) override;

private:
    int elapsed = 0;
};
