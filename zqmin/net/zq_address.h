// zq_address: a printable network address with a port. The only kind is IPv4
// (zq_tcpip_address); the proxy address carries a host name for the proxy to
// resolve.
#pragma once

#include <memory>

#include "zqmin/file/zq_printable.h"

class zq_file;

class zq_address : public zq_printable {
public:
    // Writes the address's text form.
    void print(zq_file* file) override = 0;
    virtual std::unique_ptr<zq_address> copy() const = 0;
    virtual void set_port(int port) = 0;
    virtual int get_port() const = 0;
    // True when the IPv4 bytes are equal; ports are not compared.
    virtual bool equals(const zq_address& other) const = 0;
    // Writes the four address bytes (network order) with one write; its result.
    virtual int write(zq_file* file) const = 0;
    // Writes the host's name and answers true; false when none is known.
    virtual bool print_host_name(zq_file* file) const = 0;
    ~zq_address() override = default;
};
