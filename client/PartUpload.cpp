#include "client/PartUpload.h"

// The reading from partial files comes later, with the partial-file list.

PartUpload::PartUpload(Download*, Peer* to) {
    peer = to;
}

bool PartUpload::readBlock(uint8_t*, int) {
    return false;
}
