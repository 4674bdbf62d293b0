/*
 * Turns names into addresses and opens connected or listening sockets, directly or by way of a
 * proxy. name_to_address decides whether a name is looked up here or kept as text; connect and
 * listen then either use the target itself or dial the proxy and hand the target to a
 * zq_proxy_sock that starts in the state chosen by first_state. The proxy settings are shared
 * state under the mutex, and proxy_address stores its lookup in them. A socket that fails on the
 * way is released by its unique_ptr at the early return.
 */
#include "zqmin/net/zq_tcpip_protocol.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "zqmin/net/linux_socket_set.h"
#include "zqmin/net/zq_host_info.h"
#include "zqmin/net/zq_tcpip_sock.h"
#include "zqmin/proxy/zq_proxy_address.h"
#include "zqmin/proxy/zq_proxy_sock.h"

namespace {

// Longest name handed to a lookup, and longest local host name asked for.
constexpr int kMaxLookupName = 255;
constexpr int kMaxLocalName = 256;
// Connections waiting to be accepted on a listening socket.
constexpr int kListenBacklog = 128;

// The handshake a new proxy socket starts with, by proxy type.
int first_state(int proxy_type) {
    // Callers rule out ZQ_PROXY_NONE first, so the default serves HTTP and would also take a new
    // proxy type that has no case of its own.
    switch (proxy_type) {
        case ZQ_PROXY_SOCKS4:
            return ZQ_PROXY_SOCKS4_SEND;
        case ZQ_PROXY_SOCKS5:
            return ZQ_PROXY_SOCKS5_GREETING;
        default:
            return ZQ_PROXY_HTTP_SEND;
    }
}

// The local host's name, or false.
bool local_host_name(char (&name)[kMaxLocalName + 1]) {
    // gethostname may cut a long name without ending it. It is told of 256 bytes while the array
    // has 257, so the last zero set here still ends the string.
    std::memset(name, 0, sizeof name);
    return gethostname(name, kMaxLocalName) == 0 && name[0] != '\0';
}

}  // namespace

zq_tcpip_protocol::zq_tcpip_protocol(const zq_proxy_settings* initial) {
    settings = initial ? std::make_unique<zq_proxy_settings>(*initial) : zq_new_proxy_settings();
}

const char* zq_tcpip_protocol::name() const {
    return "TCP/IP";
}

std::unique_ptr<zq_socket_set> zq_tcpip_protocol::create_socket_set() {
    return std::make_unique<linux_socket_set>();
}

std::unique_ptr<zq_tcpip_address> zq_tcpip_protocol::resolve(const char* name) {
    if (name == nullptr)
        return nullptr;
    char copy[kMaxLookupName + 1];
    // strncpy adds no terminator when the name fills the space, so the last byte is set by hand.
    // Of a 300-byte name, the first 255 bytes are looked up.
    std::strncpy(copy, name, kMaxLookupName);
    copy[kMaxLookupName] = '\0';
    in_addr ip;
    // A dotted quad is taken as it is, without asking the resolver. inet_pton writes network
    // order, the same layout that getaddrinfo delivers.
    if (inet_pton(AF_INET, copy, &ip) != 1) {
        // getaddrinfo is safe to call from several threads at once.
        addrinfo hints;
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(copy, nullptr, &hints, &found) != 0 || found == nullptr)
            return nullptr;
        // Only the first result is used, and it must be copied out before the list is freed.
        ip = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    return std::make_unique<zq_tcpip_address>(ip.s_addr, 0);
}

std::unique_ptr<zq_address> zq_tcpip_protocol::name_to_address(const zq_str& host, int, int) {
    int type;
    {
        // The mutex covers just the read of the type, so a slow name lookup below does not hold up
        // other users of the settings.
        zq_lock guard(&mutex);
        type = settings ? settings->effective_type() : ZQ_PROXY_NONE;
    }
    // A plain SOCKS4 request has room for a numeric IPv4 address only, so the name has to be
    // resolved before the handshake.
    if (type == ZQ_PROXY_NONE || type == ZQ_PROXY_SOCKS4)
        return resolve(host.get());
    if (host.is_unset())
        return nullptr;
    return std::make_unique<zq_proxy_address>(host, 0);
}

const zq_address* zq_tcpip_protocol::proxy_address() {
    // settings is used unchecked: callers come here only after seeing a proxy type other than
    // none, which implies a record. A failed lookup stores nothing, so the next call tries again.
    if (!settings->resolved) {
        std::unique_ptr<zq_tcpip_address> found = resolve(settings->host.get());
        if (!found)
            return nullptr;
        found->set_port(settings->port);
        settings->resolved = std::move(found);
    }
    // The settings keep ownership; the pointer is good only while they hold this address, hence
    // the need for the mutex.
    return settings->resolved.get();
}

std::unique_ptr<zq_socket> zq_tcpip_protocol::connect(const zq_address& address, int type,
                                                      bool blocking) {
    // Held until return, because dial may point into the settings. Other calls that need the mutex
    // therefore wait for a blocking connect and its handshake.
    zq_lock guard(&mutex);
    int proxy_type = settings ? settings->effective_type() : ZQ_PROXY_NONE;
    const zq_address* dial = &address;
    if (proxy_type != ZQ_PROXY_NONE) {
        // The proxies carry streams only.
        if (type != ZQ_SOCK_STREAM)
            return nullptr;
        // From here dial is the proxy, while address stays the real target for the handshake.
        dial = proxy_address();
    }
    // One check covers two cases: an address of another kind, and a null dial from a proxy that
    // could not be resolved, since a cast of null gives null.
    const auto* target = dynamic_cast<const zq_tcpip_address*>(dial);
    if (target == nullptr)
        return nullptr;

    auto socket = std::make_unique<zq_tcpip_sock>(type);
    if (socket->creation_failed())
        return nullptr;
    // Without blocking, the socket is returned while its connect may still be under way; the
    // caller waits for it to become writable.
    if (!blocking) {
        socket->set_blocking(false);
        socket->start_connect(target->socket_address());
    } else if (!socket->connect(target->socket_address())) {
        return nullptr;
    }
    if (proxy_type == ZQ_PROXY_NONE)
        return socket;

    auto proxy = std::make_unique<zq_proxy_sock>(this, std::move(socket), first_state(proxy_type),
                                                 0, &address);
    if (blocking) {
        // Running out of time leaves the writable flag clear, and a failure may set the error flag
        // beside it, so both are tested before the socket counts as connected.
        int ready = proxy->wait(ZQ_SOCK_WRITABLE, kProxyHandshakeMs, nullptr);
        if ((ready & ZQ_SOCK_WRITABLE) == 0 || (ready & ZQ_SOCK_ERROR) != 0)
            return nullptr;
    }
    return proxy;
}

std::unique_ptr<zq_socket> zq_tcpip_protocol::listen(int port, int timeout_ms, int type,
                                                     const zq_address* address) {
    auto socket = std::make_unique<zq_tcpip_sock>(type);
    if (socket->creation_failed())
        return nullptr;
    {
        zq_lock guard(&mutex);
        int proxy_type = settings ? settings->effective_type() : ZQ_PROXY_NONE;
        if (proxy_type != ZQ_PROXY_NONE) {
            // The proxy accepts one stream for a known peer; without a peer
            // address (or for datagrams) there is nothing to ask it for.
            if (address == nullptr || type != ZQ_SOCK_STREAM)
                return nullptr;
            const auto* dial = dynamic_cast<const zq_tcpip_address*>(proxy_address());
            if (dial == nullptr)
                return nullptr;
            // Non-blocking mode comes first so that start_connect returns at once. The socket's
            // own connect polls without a limit and could not be held to timeout_ms.
            socket->set_blocking(false);
            socket->start_connect(dial->socket_address());
            auto proxy = std::make_unique<zq_proxy_sock>(this, std::move(socket),
                                                         first_state(proxy_type), 1, address);
            proxy->wait(ZQ_SOCK_READABLE, timeout_ms, nullptr);
            return proxy;
        }
    }
    int fd = socket->get_descriptor();
    int on = 1;
    // Has to precede bind: it lets a restarted listener take the port while old connections on it
    // are still in TIME_WAIT.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return nullptr;
    sockaddr_in any;
    std::memset(&any, 0, sizeof any);
    any.sin_family = AF_INET;
    // Listens on all local interfaces. With port 0 the system picks a free port, which
    // get_local_address can then report.
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0)
        return nullptr;
    // Datagram sockets have no queue of connections; for them bind is enough.
    if (type == ZQ_SOCK_STREAM && ::listen(fd, kListenBacklog) != 0)
        return nullptr;
    return socket;
}

void zq_tcpip_protocol::get_host_info(zq_host_info& info) {
    char name[kMaxLocalName + 1];
    if (!local_host_name(name))
        return;
    // The reentrant lookup: the classic one shares a static result.
    hostent entry;
    hostent* result = nullptr;
    std::vector<char> scratch(8192);
    int error = 0;
    // ERANGE means the scratch space was too small. It doubles from 8192 bytes up to 1048576,
    // where the loop gives up. The entry's pointers lead into scratch, so it must outlive all the
    // reads below.
    while (gethostbyname_r(name, &entry, scratch.data(), scratch.size(), &result, &error) ==
               ERANGE &&
           scratch.size() < (1u << 20)) {
        scratch.resize(scratch.size() * 2);
    }
    if (result == nullptr)
        return;
    info.name = result->h_name;
    info.aliases.clear();
    for (char** alias = result->h_aliases; alias && *alias; ++alias)
        info.aliases.emplace_back(*alias);
    info.addresses.clear();
    // A length of 4 marks IPv4 addresses; with other lengths the list stays empty.
    if (result->h_length == 4 && result->h_addr_list && result->h_addr_list[0]) {
        for (char** a = result->h_addr_list; *a; ++a) {
            uint32_t ip;
            // The list holds plain char pointers with no promise of alignment, so the bytes are
            // copied rather than read through a cast.
            std::memcpy(&ip, *a, 4);
            info.addresses.push_back(std::make_unique<zq_tcpip_address>(ip, 0));
        }
    }
}

std::unique_ptr<zq_tcpip_protocol> zq_create_tcpip_protocol(const zq_proxy_settings* settings) {
    return std::make_unique<zq_tcpip_protocol>(settings);
}

bool zq_local_host_address(sockaddr_in* out) {
    char name[kMaxLocalName + 1];
    if (out == nullptr || !local_host_name(name))
        return false;
    std::unique_ptr<zq_tcpip_address> found = zq_tcpip_protocol::resolve(name);
    if (!found)
        return false;
    // The output is touched only after the lookup has succeeded; on failure the caller's structure
    // keeps its contents.
    std::memset(out, 0, sizeof *out);
    out->sin_addr.s_addr = found->get_ip();
    return true;
}
