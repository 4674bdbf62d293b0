/*
 * Checks how the IP address and the named proxy address print, compare, copy and write themselves.
 * Text is collected in a zq_ram_file_class, and where the file supplies its own buffer the test
 * must release it with zq_free. IPs are held in network byte order, while ports go in and come out
 * in host order.
 */
#include "zqmin/net/zq_tcpip_address.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/TestSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/proxy/zq_proxy_address.h"
#include "zqmin/zq_error.h"

namespace {

// Everything a printable object writes onto a memory file.
std::string printed(zq_address& address) {
    // Given no buffer, the file supplies one that the caller releases, so the text is copied into
    // out before zq_free.
    zq_ram_file_class file(nullptr, 0, 64);
    address.print(&file);
    std::string out(static_cast<const char*>(file.get_buffer()), static_cast<size_t>(file.size()));
    zq_free(file.get_buffer());
    return out;
}

uint32_t ipOf(int a, int b, int c, int d) {
    // memcpy keeps the bytes in memory order, so the result is in network order whatever the
    // host's endianness.
    unsigned char bytes[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                              static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
    uint32_t ip;
    std::memcpy(&ip, bytes, 4);
    return ip;
}

TEST(TcpipAddress, PrintsTheFourBytesUnsignedInNetworkOrder) {
    zq_tcpip_address a(ipOf(200, 1, 255, 0), 80);
    EXPECT_EQ(printed(a), "200.1.255.0");
    // 200, 1, 255, 0 are the bytes c8 01 ff 00, which a little-endian host reads as 0x00FF01C8.
    EXPECT_EQ(a.get_ip(), 0x00FF01C8u);
    // Room for the longest dotted form, 15 characters, and the terminator.
    char text[16];
    EXPECT_STREQ(a.ip_text(text), "200.1.255.0");
}

TEST(TcpipAddress, WriteGivesTheAddressBytesInNetworkOrder) {
    zq_tcpip_address a(ipOf(192, 168, 1, 2), 4661);
    unsigned char out[8] = {0};
    zq_ram_file_class file(out, sizeof out, 0);
    EXPECT_EQ(a.write(&file), 4);
    EXPECT_EQ(testsupport::hex(std::string(reinterpret_cast<char*>(out), 4)), "c0 a8 01 02");
}

TEST(TcpipAddress, PortsAreKeptInNetworkOrderAndIgnoredByEquals) {
    zq_tcpip_address a(ipOf(10, 0, 0, 1), 0);
    a.set_port(4661);
    EXPECT_EQ(a.get_port(), 4661);
    EXPECT_EQ(a.socket_address().sin_port, htons(4661));
    zq_tcpip_address b(ipOf(10, 0, 0, 1), 80);
    zq_tcpip_address c(ipOf(10, 0, 0, 2), 4661);
    // a and b differ only in port, a and c only in IP.
    EXPECT_TRUE(a.equals(b));
    EXPECT_FALSE(a.equals(c));
}

TEST(TcpipAddress, CopyKeepsTheSocketAddressButNotTheName) {
    zq_tcpip_address a(ipOf(1, 2, 3, 4), 99);
    a.set_host_name("example");
    std::unique_ptr<zq_address> copy = a.copy();
    auto* ip = dynamic_cast<zq_tcpip_address*>(copy.get());
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->get_port(), 99);
    EXPECT_TRUE(ip->equals(a));
    EXPECT_EQ(ip->get_host_name(), nullptr);
}

TEST(TcpipAddress, ReverseLookupOfLoopbackNamesAHost) {
    // INADDR_LOOPBACK is in host order. The name depends on the machine's resolver, so only its
    // length is checked.
    zq_tcpip_address a(htonl(INADDR_LOOPBACK), 0);
    zq_ram_file_class file(nullptr, 0, 64);
    EXPECT_TRUE(a.print_host_name(&file));
    EXPECT_GT(file.size(), 0);
    zq_free(file.get_buffer());
}

TEST(ProxyAddress, PrintsAndCopiesItsNameAndComparesByItsZeroBytes) {
    zq_proxy_address a(zq_str("srv.example"), 80);
    zq_proxy_address b(zq_str("other.example"), 81);
    EXPECT_EQ(printed(a), "srv.example");
    EXPECT_EQ(a.get_port(), 80);
    EXPECT_EQ(a.get_ip(), 0u);
    // Names and ports differ here, but both IPs are 0, and that alone decides equality.
    EXPECT_TRUE(a.equals(b));

    std::unique_ptr<zq_address> copy = a.copy();
    EXPECT_EQ(printed(*copy), "srv.example");
    EXPECT_EQ(copy->get_port(), 80);
    zq_ram_file_class file(nullptr, 0, 64);
    EXPECT_TRUE(copy->print_host_name(&file));
    EXPECT_EQ(std::string(static_cast<char*>(file.get_buffer()), static_cast<size_t>(file.size())),
              "srv.example");
    zq_free(file.get_buffer());

    zq_proxy_address unnamed(zq_str(static_cast<const char*>(nullptr)), 1);
    EXPECT_EQ(printed(unnamed), "0.0.0.0");
}

}  // namespace
