/*
 * Replaces itself with FSS_Unasked, whose tryConnect can reach the source again, once the wait
 * runs out or the own ID changes.
 */
#include "client/download/FSS_OnQueue.h"

#include "client/download/FileSource.h"

FSS_OnQueue::FSS_OnQueue(FileSource* source) : FSS_Unasked(source, "On Queue") {}

void FSS_OnQueue::ownIdChanged() {
    FileSource* owner = source;
    owner->setState(new FSS_Unasked(owner));
}

bool FSS_OnQueue::tick(int ms) {
    elapsed += ms;
    if (elapsed > timeoutMs) {
        FileSource* owner = source;
        owner->setState(new FSS_Unasked(owner));
    }
    return true;
}
