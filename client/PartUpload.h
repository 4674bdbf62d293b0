// PartUpload: the upload of a file still being downloaded (placeholder).
#pragma once

#include "client/Upload.h"

class Download;
class Peer;

class PartUpload : public Upload {
public:
    PartUpload(Download* download, Peer* peer);
    bool readBlock(uint8_t* buffer, int length) override;
};
