// UploadPacket: one part-data message of an upload. It holds a reference on
// its upload while it exists, counts the bytes it puts on the wire, and when
// it has been written out in full has the upload send its next block, so
// that one packet per upload is in flight and the socket loop's budgets set
// the pace.
#pragma once

#include "framework/Packet.h"

class Upload;
class zq_socket;

class UploadPacket : public Packet {
public:
    // A packet of payloadLength bytes for upload.
    UploadPacket(int payloadLength, Upload* upload);
    ~UploadPacket() override;
    UploadPacket(const UploadPacket&) = delete;
    UploadPacket& operator=(const UploadPacket&) = delete;

    int write(zq_socket* socket, int& sent) override;
    void sent() override;
    Upload* getUpload() const { return upload; }

private:
    Upload* upload;
};
