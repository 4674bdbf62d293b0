// FSS_Unasked ("Unasked"): not talking to the source; the pool's connection
// token makes it reach the source, and a granted slot is taken at once.
#pragma once

#include "client/download/FileSourceState.h"

class FSS_Unasked : public FileSourceState {
public:
    explicit FSS_Unasked(FileSource* source);
    // Spends the token in every case, also when too many connections are
    // open: waits on the remote queue of a user asked recently, or connects.
    bool tryConnect() override;
    // Only for a connection of the source's user.
    bool slotGranted(Peer* peer) override;

protected:
    FSS_Unasked(FileSource* source, const char* status);
};
