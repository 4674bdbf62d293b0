// Server records reach the client from servers (a server's own description,
// server lists in the network form) and from "server.met" (the disk form).
// The first input byte picks the reader: 0 a record's network form, 1 its disk
// form, 2 a server list's network form, 3 its disk form. Every read stays
// within the bytes (or raises zq_err), and whatever was read writes out again
// in exactly size() bytes, reads back whole and writes the same bytes again.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/MetaList.h"
#include "framework/ServerMeta.h"
#include "fuzz/FuzzSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

namespace {

class ServerMetaList : public MetaList {
public:
    Meta* newMeta() override { return new ServerMeta; }
};

void deleteRecords(ServerMeta&) {}
void deleteRecords(ServerMetaList& list) {
    list.deleteAll();
}

// The shared check, with the read-back list's records deleted after.
template <class T>
void roundTrip(T& s, bool network) {
    T again;
    fuzzsupport::roundTrip(s, network, again);
    deleteRecords(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    if (size == 0) {
        return 0;
    }
    const int mode = data[0] % 4;
    zq_ram_file_class in(const_cast<uint8_t*>(data + 1), static_cast<uint32_t>(size - 1), 0);
    if (mode < 2) {
        ServerMeta server;
        bool read = false;
        try {
            read = mode == 0 ? server.fromNetwork(&in) : server.fromDisk(&in);
        } catch (const zq_err&) {
        }
        if (read) {
            roundTrip(server, mode == 0);
        }
        return 0;
    }
    ServerMetaList list;
    bool read = false;
    try {
        read = mode == 2 ? list.fromNetwork(&in) : list.fromDisk(&in);
    } catch (const zq_err&) {
    }
    if (read) {
        roundTrip(list, mode == 2);
    }
    list.deleteAll();
    return 0;
}
