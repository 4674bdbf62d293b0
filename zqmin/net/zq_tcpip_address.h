// An IPv4 address and port. The text form is "%d.%d.%d.%d" of the four
// address bytes in network order, each unsigned. An IPv4 value (uint32_t)
// holds the four bytes as they lie in memory: 1.2.3.4 is 0x04030201.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "zqmin/net/zq_address.h"
#include "zqmin/string/zq_str.h"

class zq_tcpip_address : public zq_address {
public:
    // 0.0.0.0 port 0.
    zq_tcpip_address();
    explicit zq_tcpip_address(const sockaddr_in& address);
    // ip in memory order, port in host order.
    zq_tcpip_address(uint32_t ip, int port);
    zq_tcpip_address(const zq_tcpip_address&) = delete;
    zq_tcpip_address& operator=(const zq_tcpip_address&) = delete;

    void print(zq_file* file) override;
    // The same socket address; the host name is not copied.
    std::unique_ptr<zq_address> copy() const override;
    void set_port(int port) override;
    int get_port() const override;
    bool equals(const zq_address& other) const override;
    int write(zq_file* file) const override;
    // Reverse lookup of the IPv4 bytes.
    bool print_host_name(zq_file* file) const override;

    const sockaddr_in& socket_address() const { return address; }
    sockaddr_in& socket_address() { return address; }
    // The IPv4 value (memory order).
    uint32_t get_ip() const { return address.sin_addr.s_addr; }
    void set_ip(uint32_t ip) { address.sin_addr.s_addr = ip; }
    // The unresolved host name; null unless set.
    const char* get_host_name() const { return host_name.get(); }
    void set_host_name(const char* name) { host_name.set(name); }
    // The IPv4 text form into out (at least 16 bytes); returns out.
    char* ip_text(char* out) const;

private:
    sockaddr_in address;
    // Unset (null) unless the address stands for a name.
    zq_str host_name;
};
