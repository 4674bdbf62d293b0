// zq_proxy_sock: a socket to a proxy that runs the proxy's handshake before
// any data moves. The handshake is driven by waiting on the socket: each wait
// advances it as far as the proxy's answers and the time allow. SOCKS4 (with
// the 4a form for host names), SOCKS5 (with user name and password) and HTTP
// CONNECT (with Basic authorisation); each can also ask the proxy to accept
// one incoming connection (bind mode).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zqmin/net/zq_address.h"
#include "zqmin/net/zq_tcpip_sock.h"
#include "zqmin/string/zq_str.h"

class zq_protocol;
class zq_progress;
class zq_tcpip_address;

// Handshake states.
enum {
    ZQ_PROXY_HTTP_SEND = 0,
    ZQ_PROXY_HTTP_READ = 2,
    ZQ_PROXY_SOCKS4_SEND = 3,
    ZQ_PROXY_SOCKS4_READ = 4,
    ZQ_PROXY_SOCKS4_READ_SECOND = 5,
    ZQ_PROXY_SOCKS5_GREETING = 6,
    ZQ_PROXY_SOCKS5_METHOD = 7,
    ZQ_PROXY_SOCKS5_AUTH_REPLY = 8,
    ZQ_PROXY_SOCKS5_REQUEST = 9,
    ZQ_PROXY_SOCKS5_READ = 10,
    ZQ_PROXY_SOCKS5_READ_SECOND = 11,
    ZQ_PROXY_PEER_ARRIVED = 12,
    ZQ_PROXY_FAILED = 13,
    ZQ_PROXY_CONNECTED = 14,
};

class zq_proxy_sock : public zq_tcpip_sock {
public:
    // Takes over the descriptor of inner (connected or connecting to the
    // proxy) and deletes inner. The user name and password are copied from
    // protocol's settings now, so a later change of settings (or of the
    // installed protocol) cannot pull them away mid-handshake. bind_mode 0:
    // connect to target; 1: have the proxy accept a connection for target.
    zq_proxy_sock(zq_protocol* protocol, std::unique_ptr<zq_tcpip_sock> inner, int state,
                  int bind_mode, const zq_address* target);
    ~zq_proxy_sock() override;

    // 0 until the handshake has connected.
    int read(void* buffer, unsigned length) override;
    int write(const void* buffer, unsigned length) override;
    // The handshake driver (time-out below 1: no limit). Connected: the
    // readiness of the socket; failed: flags AND 4.
    int wait(int flags, int timeout_ms, zq_progress* progress) override;

    // Bind mode: waits until the proxy reports the incoming connection and
    // hands it over (a blocking socket) with the address the proxy reported.
    // This socket is then failed. False when the handshake failed.
    virtual bool accept_bound(std::unique_ptr<zq_socket>& out,
                              std::unique_ptr<zq_address>& address);
    // A copy of the target (after the proxy's first reply: what it reported).
    virtual std::unique_ptr<zq_address> get_bound_address();

    int get_state() const { return state; }

private:
    // The HTTP reply is kept to this size (with its terminator).
    static constexpr int kReplySize = 1024;
    // The HTTP request must fit this many bytes.
    static constexpr int kRequestSize = 1024;

    void set_state(int next, bool with_status);
    void fail(bool with_status = true);
    // Milliseconds left of the wait; -1 for no limit.
    int time_left() const;
    // Waits for flags within the time left (with progress rounds when a
    // progress object was given).
    int readiness(int flags);
    // Sends all of data within the time left; false on failure or time-out.
    bool send_all(const void* data, unsigned length);
    // Reads exactly length bytes within the time left; false otherwise.
    bool receive_exact(void* data, unsigned length);
    // The handshake steps; those with a result return true when the wait
    // must return *result.
    void http_send();
    void http_read();
    void socks4_send();
    bool socks4_read(int flags, int* result);
    bool socks4_read_second(int flags, int* result);
    void socks5_greeting();
    void socks5_method();
    void socks5_auth_reply();
    void socks5_request();
    bool socks5_read(int flags, int* result);
    bool socks5_read_second(int flags, int* result);
    // Whether reply holds a complete header (a line followed by an empty one).
    bool http_header_complete() const;
    // The target as an IPv4 address (null when there is none).
    const zq_tcpip_address* target_address() const;
    // The target's name when it has one (null otherwise).
    const char* target_name() const;
    // The target's printed form: its name, or its dotted IPv4.
    std::string printed_target() const;
    // Stores the address and port a SOCKS reply reported in the target.
    void take_reported_address(const unsigned char* ip, const unsigned char* port);

    char reply[kReplySize];
    int reply_length = 0;
    int bind_mode;
    std::unique_ptr<zq_address> target;
    zq_str user;
    zq_str password;
    uint16_t bind_port = 0;
    int state;

    // Of the wait in progress.
    int64_t wait_start_ms = 0;
    int wait_limit_ms = 0;
    zq_progress* wait_progress = nullptr;
};
