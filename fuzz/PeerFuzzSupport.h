// What the fuzz targets that feed peer messages share: one shared file for
// the requests to find, and chat taken only from open calls.
#pragma once

#include "client/app/ClientApp.h"
#include "client/files/FileMeta.h"
#include "client/settings/Preferences.h"
#include "framework/MD4Hash.h"

namespace fuzzsupport {

// Shares one file (hash 00..00, two part hashes), so that requests for it
// reach their answers, and takes chat only from open calls: a stranger's
// message would open a call that dials a connection no target runs. Once
// per process; the record is static because the list does not own it.
inline void setUpPeerSide() {
    static FileMeta record;
    record.setName("shared.bin");
    record.setPath("/shared/shared.bin");
    MD4Hash part;
    record.addPartHash(part);
    record.addPartHash(part);
    clientApp.sharedFiles.add(&record);
    preferences.pmAllow = 1;
}

}  // namespace fuzzsupport
