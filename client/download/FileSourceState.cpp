/*
 * Supplies the default reaction to each event, so that a concrete state overrides just the events
 * it cares about. pause, diskFull and downloadComplete all go through the virtual cancel, so
 * overriding cancel alone changes all four. The other events are ignored, and those with a result
 * answer that this source did not take them.
 */
#include "client/download/FileSourceState.h"

#include "client/download/FSS_BadSource.h"
#include "client/download/FileSource.h"

FileSourceState::FileSourceState(FileSource* source, const char* status)
    : source(source), status(status) {}

FileSourceState::~FileSourceState() = default;

void FileSourceState::enter() {}

void FileSourceState::pause() {
    cancel();
}

void FileSourceState::cancel() {
    // setState deletes this object before it returns, so nothing may follow this call here or in
    // the handlers that forward to cancel.
    source->setState(new FSS_BadSource(source));
}

void FileSourceState::diskFull() {
    cancel();
}

void FileSourceState::downloadComplete() {
    cancel();
}

void FileSourceState::stop() {}
void FileSourceState::ownIdChanged() {}

bool FileSourceState::tryConnect() {
    return false;
}

void FileSourceState::requestChunks() {}

bool FileSourceState::askHashSet() {
    return false;
}

void FileSourceState::peerConnected(Peer*) {}

bool FileSourceState::slotGranted(Peer*) {
    return false;
}

bool FileSourceState::gotFileStatus(Peer*, const BoolArray*) {
    return false;
}

bool FileSourceState::slotEnded(Peer*) {
    return false;
}

void FileSourceState::peerClosed(Peer*) {}
void FileSourceState::dataWritten(Peer*) {}

bool FileSourceState::takesData(Peer*, uint32_t, uint32_t, bool) {
    return false;
}

void FileSourceState::partLost(int, int32_t, int32_t) {}
void FileSourceState::fileNotFound(Peer*) {}

bool FileSourceState::callbackFailed(uint32_t, uint32_t) {
    return false;
}

bool FileSourceState::connectFailed(uint32_t, int) {
    return false;
}

// A state without timed work keeps its source alive.
bool FileSourceState::tick(int) {
    return true;
}
