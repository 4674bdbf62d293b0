/*
 * Ties an upload's lifetime and progress to its packet: bytes written are counted whatever result
 * the write returns, and completion asks for the next block.
 */
#include "client/upload/UploadPacket.h"

#include "client/upload/Upload.h"

UploadPacket::UploadPacket(int payloadLength, Upload* upload)
    : Packet(payloadLength), upload(upload) {
    upload->addRef();
}

UploadPacket::~UploadPacket() {
    upload->release();
}

int UploadPacket::write(zq_socket* socket, int& sent) {
    const int result = Packet::write(socket, sent);
    if (sent > 0)
        upload->addBytesSent(sent);
    return result;
}

void UploadPacket::sent() {
    upload->sendNextBlock();
}
