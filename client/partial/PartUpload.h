// PartUpload: the upload of a file that is still being downloaded. Other
// clients may ask for the verified parts of a shared partial file; they are
// read from its data file, and once the download has completed, from the
// finished file in the incoming directory. A client that asks for ranges of
// a partial file becomes a source of that download.
#pragma once

#include <cstdint>

#include "client/upload/Upload.h"

class Download;
class PartialFile;
class Peer;

class PartUpload : public Upload {
public:
    // Holds a reference on the download's partial file for its whole life,
    // so the file outlives a download removed meanwhile, and adds the peer's
    // user to the download's sources.
    PartUpload(Download* download, Peer* peer);
    // Gives the partial file's reference back.
    ~PartUpload() override;

    // [position, position + length): from the partial data file while the
    // download runs, from the finished file once it has completed. False
    // when the range is not all there, the download was cancelled or found
    // corrupted, or the finished file cannot be opened.
    bool readBlock(uint8_t* buffer, int length) override;

    bool isFinished() const { return finished; }

private:
    PartialFile* partial = nullptr;
    // Set once the upload reads from the finished file through file.
    bool finished = false;
};
