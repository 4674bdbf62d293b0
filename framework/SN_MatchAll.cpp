/*
 * Implements the leaf that accepts any record without looking at it; having no state, it is copied
 * by creating a new node and travels as its kind byte alone.
 */
#include "framework/SN_MatchAll.h"

#include "zqmin/file/zq_file.h"

SN_MatchAll::~SN_MatchAll() = default;

SearchNode* SN_MatchAll::cloneAt(int) const {
    return new SN_MatchAll();
}

bool SN_MatchAll::matchAt(Meta*, int) {
    return true;
}

bool SN_MatchAll::toNetworkAt(zq_file* file, int) {
    return file->write_8(MATCH_ALL) == 1;
}

bool SN_MatchAll::fromNetworkAt(zq_file*, int) {
    return true;
}

int SN_MatchAll::sizeAt(int) const {
    return 1;
}

int SN_MatchAll::costAt(int) const {
    return 0;
}

void SN_MatchAll::toStringAt(char* buffer, int length, int) const {
    appendText(buffer, length, "*");
}
