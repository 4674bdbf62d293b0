/*
 * Each block is asked of the partial file until that answers readClosed; readBlock then opens the
 * completed path once and leaves this and later blocks to Upload::readBlock.
 */
#include "client/partial/PartUpload.h"

#include <cstdint>

#include "client/download/Download.h"
#include "client/partial/PartialFile.h"
#include "client/peer/Peer.h"
#include "zqmin/file/zq_file.h"

PartUpload::PartUpload(Download* download, Peer* to) {
    peer = PeerRef(to);
    if (download == nullptr)
        return;
    partial = download->getPartialFile();
    if (partial != nullptr) {
        partial->addRef();
        fileName = partial->getName();
    }
    if (to != nullptr)
        download->addSource(to->getUser());
}

PartUpload::~PartUpload() {
    if (partial != nullptr)
        partial->release();
}

bool PartUpload::readBlock(uint8_t* buffer, int length) {
    if (finished)
        return Upload::readBlock(buffer, length);
    if (partial == nullptr || length <= 0)
        return false;
    // Summed in 64 bits so the check comes before any narrowing: position 2147483000 with length
    // 1000 ends at 2147484000, above INT32_MAX, and is refused.
    const int64_t end = int64_t(position) + length;
    if (end > INT32_MAX)
        return false;
    switch (partial->readForUpload(buffer, int32_t(position), int32_t(end))) {
        case PartialFile::readDone:
            return true;
        case PartialFile::readClosed: {
            // Closed, normally because it completed: go on from the finished
            // file at the path the completion recorded.
            const zq_str path = partial->getCompletedPath();
            // closeFiles can close the partial file before a completed path is recorded; the path
            // is then empty.
            if (path.is_unset() || path.length() == 0)
                return false;
            zq_file* opened = zq_open_file(path.get(), ZQ_READ);
            if (opened == nullptr)
                return false;
            file.reset(opened);
            finished = true;
            return Upload::readBlock(buffer, length);
        }
        // Missing or corrupted: finished stays false, so a later call asks the partial file again.
        default:
            return false;
    }
}
