/*
 * Wraps one sockaddr_in as an address object. The constructors fill it and the other methods read
 * or change it in place, with the port turned to and from network order in set_port and get_port,
 * so socket_address() can go straight to a system call.
 */
#include "zqmin/net/zq_tcpip_address.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstdio>
#include <cstring>

#include "zqmin/file/zq_file.h"
#include "zqmin/file/zq_format.h"

zq_tcpip_address::zq_tcpip_address() : host_name(static_cast<const char*>(nullptr)) {
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
}

zq_tcpip_address::zq_tcpip_address(const sockaddr_in& from)
    : address(from), host_name(static_cast<const char*>(nullptr)) {}

zq_tcpip_address::zq_tcpip_address(uint32_t ip, int port) : zq_tcpip_address() {
    address.sin_addr.s_addr = ip;
    set_port(port);
}

char* zq_tcpip_address::ip_text(char* out) const {
    // Going byte by byte keeps the text independent of the host's byte order: 01 02 03 04 in
    // memory prints as 1.2.3.4.
    const auto* b = reinterpret_cast<const unsigned char*>(&address.sin_addr.s_addr);
    std::snprintf(out, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return out;
}

void zq_tcpip_address::print(zq_file* file) {
    char text[16];
    zq_file_printf(file, "%s", ip_text(text));
}

std::unique_ptr<zq_address> zq_tcpip_address::copy() const {
    return std::make_unique<zq_tcpip_address>(address);
}

void zq_tcpip_address::set_port(int port) {
    address.sin_port = htons(static_cast<uint16_t>(port));
}

int zq_tcpip_address::get_port() const {
    return ntohs(address.sin_port);
}

bool zq_tcpip_address::equals(const zq_address& other) const {
    const auto* ip = dynamic_cast<const zq_tcpip_address*>(&other);
    return ip != nullptr && ip->address.sin_addr.s_addr == address.sin_addr.s_addr;
}

int zq_tcpip_address::write(zq_file* file) const {
    return file->write(&address.sin_addr.s_addr, 4);
}

bool zq_tcpip_address::print_host_name(zq_file* file) const {
    // The reentrant reverse lookup: several threads may ask at once.
    sockaddr_in query;
    std::memset(&query, 0, sizeof query);
    query.sin_family = AF_INET;
    query.sin_addr = address.sin_addr;
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes an address without a name fail instead of coming back as digits.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&query), sizeof query, name, sizeof name,
                    nullptr, 0, NI_NAMEREQD) != 0) {
        return false;
    }
    zq_file_printf(file, "%s", name);
    return true;
}
