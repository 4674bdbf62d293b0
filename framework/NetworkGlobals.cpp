#include "framework/NetworkGlobals.h"

#include <cstdio>

#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/net/zq_address.h"
#include "zqmin/net/zq_protocol.h"
#include "zqmin/string/zq_str.h"

zq_protocol* globalProtocol = nullptr;
zq_time programStartTime;
std::atomic<int> sendBudget{kUnlimitedBudget};
std::atomic<int> receiveBudget{kUnlimitedBudget};

namespace {
// Deletes the installed protocol when the program's statics are torn down.
struct ProtocolReleaser {
    ~ProtocolReleaser() {
        delete globalProtocol;
        // Cleared so that getProtocol gives null, not a dangling pointer, during the rest of
        // tear-down.
        globalProtocol = nullptr;
    }
} protocolReleaser;
}  // namespace

int64_t msSinceStart() {
    zq_time now;
    now.now();
    return milli_diff64(now, programStartTime);
}

zq_protocol* getProtocol() {
    return globalProtocol;
}

const char* ipToText(uint32_t ip, zq_str& out) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip & 0xFF, (ip >> 8) & 0xFF, (ip >> 16) & 0xFF,
                  ip >> 24);
    out = text;
    return out.get();
}

uint32_t textToIp(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    int n[4];
    // Counts converted numbers, so text after the fourth is ignored.
    if (std::sscanf(text, "%d.%d.%d.%d\n", &n[0], &n[1], &n[2], &n[3]) < 4) {
        return 0;
    }
    return static_cast<uint32_t>(n[0] & 0xFF) | static_cast<uint32_t>(n[1] & 0xFF) << 8 |
           static_cast<uint32_t>(n[2] & 0xFF) << 16 | static_cast<uint32_t>(n[3] & 0xFF) << 24;
}

uint32_t addressToIp(zq_address* address) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    zq_ram_file_class file(bytes, sizeof bytes, 0);
    address->write(&file);
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

const char* addressToText(zq_address* address, zq_str& out) {
    return ipToText(addressToIp(address), out);
}
