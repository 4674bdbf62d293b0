/*
 * Runs a proxy handshake over a descriptor taken from another socket, then behaves as a plain
 * TCP/IP socket. Everything hangs on state: wait dispatches on it, and the step it calls talks to
 * the proxy and stores the next state, or ZQ_PROXY_FAILED, which no step leaves. The steps share
 * the time limit and progress object recorded by wait and reach them through readiness, send_all
 * and receive_exact. The first SOCKS reply overwrites the address in target, which accept_bound
 * and get_bound_address later copy out. Callers have to keep calling wait until the state is
 * connected before read or write moves any data.
 */
#include "zqmin/proxy/zq_proxy_sock.h"

#include <chrono>
#include <cstring>
#include <string>

#include "zqmin/net/zq_host_name.h"
#include "zqmin/net/zq_progress.h"
#include "zqmin/net/zq_protocol.h"
#include "zqmin/net/zq_tcpip_address.h"
#include "zqmin/string/zq_string.h"

namespace {

// The longest "user:password" text sent for Basic authorisation.
constexpr size_t kMaxCredentials = 255;
// A SOCKS5 name and the RFC 1929 user name and password carry a one-byte length.
constexpr size_t kMaxSocksField = 255;

// A steady clock, so that a change of the system time neither shortens nor stretches a wait.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Three bytes become four characters of six bits each, and a tail of one or two bytes is padded
// with = to four. Adding to i instead of subtracting from the size keeps empty input from wrapping
// around: it passes all three tests and gives an empty string.
std::string base64(const std::string& in) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        // Each byte passes through unsigned char because a plain char above 127 may be negative,
        // and its sign bits would spill over the neighbouring bytes.
        uint32_t v = (static_cast<unsigned char>(in[i]) << 16) |
                     (static_cast<unsigned char>(in[i + 1]) << 8) |
                     static_cast<unsigned char>(in[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i + 1 == in.size()) {
        // One byte left gives two characters: "A" is 0x41, v is 0x410000, both six-bit groups are
        // 16, and the result is "QQ==".
        uint32_t v = static_cast<unsigned char>(in[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        // Two bytes left give three characters: "AB" makes v 0x414200, the groups are 16, 20 and
        // 8, and the result is "QUI=".
        uint32_t v = (static_cast<unsigned char>(in[i]) << 16) |
                     (static_cast<unsigned char>(in[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// High byte first, as both SOCKS versions expect: port 1080 is 0x0438 and goes out as 0x04, 0x38.
void put_port(std::string& out, int port) {
    out += static_cast<char>((port >> 8) & 0xFF);
    out += static_cast<char>(port & 0xFF);
}

}  // namespace

// The base class takes the descriptor out of inner; a null inner gives -1. The casts on nullptr
// pick the text constructor of zq_str, since a bare nullptr would fit its zq_file constructor as
// well. The initial state selects the protocol: ZQ_PROXY_HTTP_SEND, ZQ_PROXY_SOCKS4_SEND and
// ZQ_PROXY_SOCKS5_GREETING each start one.
zq_proxy_sock::zq_proxy_sock(zq_protocol* protocol, std::unique_ptr<zq_tcpip_sock> inner,
                             int initial_state, int mode, const zq_address* destination)
    : zq_tcpip_sock(inner ? inner->release_descriptor() : -1,
                    inner ? inner->get_type() : ZQ_SOCK_STREAM),
      bind_mode(mode),
      target(destination ? destination->copy() : nullptr),
      user(static_cast<const char*>(nullptr)),
      password(static_cast<const char*>(nullptr)),
      state(initial_state) {
    inner.reset();
    std::memset(reply, 0, sizeof reply);
    // Without settings both strings stay unset. HTTP then sends no authorisation line, and SOCKS5
    // fails only if the proxy picks the user/password method.
    const zq_proxy_settings* settings = protocol ? protocol->settings_held() : nullptr;
    if (settings != nullptr) {
        user = settings->user;
        password = settings->password;
    }
}

zq_proxy_sock::~zq_proxy_sock() = default;

// Gives 0 during the handshake, because a read here would swallow part of the proxy's reply. The
// steps call zq_tcpip_sock::read directly to get past this gate.
int zq_proxy_sock::read(void* buffer, unsigned length) {
    return state == ZQ_PROXY_CONNECTED ? zq_tcpip_sock::read(buffer, length) : 0;
}

// Gated like read: early data would land between the handshake's own messages, which send_all
// passes straight to the base class.
int zq_proxy_sock::write(const void* buffer, unsigned length) {
    return state == ZQ_PROXY_CONNECTED ? zq_tcpip_sock::write(buffer, length) : 0;
}

// The cast gives null both for a missing target and for an address of another kind; the request
// steps treat either as a failure.
const zq_tcpip_address* zq_proxy_sock::target_address() const {
    return dynamic_cast<const zq_tcpip_address*>(target.get());
}

const char* zq_proxy_sock::target_name() const {
    const zq_tcpip_address* address = target_address();
    return address ? address->get_host_name() : nullptr;
}

std::string zq_proxy_sock::printed_target() const {
    const zq_tcpip_address* address = target_address();
    if (address == nullptr)
        return std::string();
    if (address->get_host_name() != nullptr)
        return address->get_host_name();
    char text[16];
    return address->ip_text(text);
}

// The state changes in any case; the text is shown only when asked for and when the current wait
// has a progress object. The HTTP steps pass false and so stay silent.
void zq_proxy_sock::set_state(int next, bool with_status) {
    state = next;
    if (!with_status || wait_progress == nullptr)
        return;
    std::string text;
    switch (next) {
        case ZQ_PROXY_SOCKS4_SEND:
        case ZQ_PROXY_SOCKS5_GREETING:
        case ZQ_PROXY_SOCKS5_METHOD:
            text = "Connecting to ";
            break;
        case ZQ_PROXY_SOCKS4_READ:
        case ZQ_PROXY_SOCKS5_READ:
            text = "Connecting to " + printed_target();
            break;
        default:
            text = "SOCKS proxy connection";
            break;
    }
    wait_progress->status(zq_str(text.c_str()));
}

void zq_proxy_sock::fail(bool with_status) {
    set_state(ZQ_PROXY_FAILED, with_status);
}

// An expired limit must give 0, not a negative number, since -1 stands for no limit: with a limit
// of 500 and 620 ms gone, left is -120 and the result is 0.
int zq_proxy_sock::time_left() const {
    if (wait_limit_ms < 1)
        return -1;
    int64_t left = wait_limit_ms - (now_ms() - wait_start_ms);
    return left > 0 ? static_cast<int>(left) : 0;
}

// Gives the ready flags, or 0 for a time-out, a cancelled wait or a closed socket; callers can't
// tell these apart. Without a progress object one poll covers all the time left. With one, the
// wait is cut into short polls so that progress is called regularly and can cancel.
int zq_proxy_sock::readiness(int flags) {
    if (wait_progress == nullptr)
        return poll_once(flags, time_left());
    bool limited = wait_limit_ms >= 1;
    for (;;) {
        int64_t elapsed = now_ms() - wait_start_ms;
        if (limited && elapsed > wait_limit_ms)
            elapsed = wait_limit_ms;
        // Adding 1 to both sides avoids a zero divisor and makes the fraction exactly 1 when the
        // limit is reached: 1001 / 1001 for a limit of 1000. Without a limit it stays 0.
        float fraction =
            limited ? static_cast<float>(elapsed + 1) / static_cast<float>(wait_limit_ms + 1)
                    : 0.0f;
        if (!wait_progress->progress(fraction))
            return 0;
        // Tested after the progress call, so that the final fraction of 1 is still reported.
        if (limited && elapsed >= wait_limit_ms)
            return 0;
        // The last slice is shortened to end on the limit: 250 ms are polled as 100, 100 and 50 if
        // no poll returns early.
        int slice = 100;
        if (limited && wait_limit_ms - elapsed < slice)
            slice = static_cast<int>(wait_limit_ms - elapsed);
        int ready = poll_once(flags, slice);
        if (ready != 0)
            return ready;
        // A closed socket will not become ready, and without a limit the loop would have no other
        // end than a cancel.
        if (is_closed())
            return 0;
    }
}

// A write may take only part of the data, so the rest is offered again after another wait for
// room. The time limit is the one of the whole wait, not a new one for each piece.
bool zq_proxy_sock::send_all(const void* data, unsigned length) {
    const auto* bytes = static_cast<const char*>(data);
    unsigned sent = 0;
    while (sent < length) {
        if (readiness(ZQ_SOCK_WRITABLE) == 0)
            return false;
        int n = zq_tcpip_sock::write(bytes + sent, length - sent);
        if (n < 0)
            return false;
        sent += static_cast<unsigned>(n);
    }
    return true;
}

// Reads no more than length bytes, so whatever follows a reply stays in the socket for the next
// step or for the tunnel's user.
bool zq_proxy_sock::receive_exact(void* data, unsigned length) {
    auto* bytes = static_cast<char*>(data);
    unsigned got = 0;
    while (got < length) {
        // Waiting first keeps a blocking socket from blocking past the time left.
        if (readiness(ZQ_SOCK_READABLE) == 0)
            return false;
        int n = zq_tcpip_sock::read(bytes + got, length - got);
        if (n < 0)
            return false;
        got += static_cast<unsigned>(n);
    }
    return true;
}

// Steps that return nothing fall through to the next state within the same call, so an HTTP
// handshake can finish in one wait and end in readiness(flags). A granted SOCKS request returns to
// the caller at once. A step that runs out of time fails the handshake for good; a later wait does
// not resume it.
int zq_proxy_sock::wait(int flags, int timeout_ms, zq_progress* progress) {
    // Taken once per call, so all steps run by this wait draw on the same limit.
    wait_start_ms = now_ms();
    wait_limit_ms = timeout_ms;
    wait_progress = progress;
    for (;;) {
        int result = 0;
        switch (state) {
            case ZQ_PROXY_FAILED:
                return flags & ZQ_SOCK_ERROR;
            case ZQ_PROXY_CONNECTED:
                return readiness(flags);
            // The connection waits to be taken with accept_bound.
            case ZQ_PROXY_PEER_ARRIVED:
                return flags & ZQ_SOCK_READABLE;
            case ZQ_PROXY_HTTP_SEND:
                http_send();
                break;
            case ZQ_PROXY_HTTP_READ:
                http_read();
                break;
            case ZQ_PROXY_SOCKS4_SEND:
                socks4_send();
                break;
            case ZQ_PROXY_SOCKS4_READ:
                // False means the step has failed; the loop then comes round to ZQ_PROXY_FAILED,
                // which builds the result.
                if (socks4_read(flags, &result))
                    return result;
                break;
            case ZQ_PROXY_SOCKS4_READ_SECOND:
                if (socks4_read_second(flags, &result))
                    return result;
                break;
            case ZQ_PROXY_SOCKS5_GREETING:
                socks5_greeting();
                break;
            case ZQ_PROXY_SOCKS5_METHOD:
                socks5_method();
                break;
            case ZQ_PROXY_SOCKS5_AUTH_REPLY:
                socks5_auth_reply();
                break;
            case ZQ_PROXY_SOCKS5_REQUEST:
                socks5_request();
                break;
            case ZQ_PROXY_SOCKS5_READ:
                if (socks5_read(flags, &result))
                    return result;
                break;
            case ZQ_PROXY_SOCKS5_READ_SECOND:
                if (socks5_read_second(flags, &result))
                    return result;
                break;
            default:
                // Reached by a state outside the list, such as 1 passed to the constructor.
                // Failing it keeps the loop from spinning.
                fail(false);
                break;
        }
    }
}

// Sends the CONNECT request in one piece and leaves the reply to http_read. The proxy gets the
// target's name if there is one, so it does the lookup itself; otherwise it gets the dotted IPv4.
void zq_proxy_sock::http_send() {
    if ((readiness(ZQ_SOCK_WRITABLE) & ZQ_SOCK_WRITABLE) == 0) {
        fail(false);
        return;
    }
    const zq_tcpip_address* address = target_address();
    const char* name = target_name();
    // A name goes into the request's lines: CR or LF in it would add lines.
    if (address == nullptr || (name != nullptr && !zq_is_host_name(name))) {
        fail(false);
        return;
    }
    std::string request = "CONNECT " + printed_target() + ":" +
                          std::to_string(address->get_port()) +
                          " HTTP/1.0\r\n"
                          "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)\r\n"
                          "Host: " +
                          std::string(name ? name : "") +
                          "\r\n"
                          "Content-Length: 0\r\n"
                          "Proxy-Connection: Keep-Alive\r\n"
                          "Pragma: no-cache\r\n";
    if (zq_strlen(user.get()) > 0) {
        std::string credentials =
            std::string(user.get()) + ":" + std::string(password.get() ? password.get() : "");
        // 255 bytes are 85 groups of three and encode to 340 characters, which bounds this line's
        // share of kRequestSize.
        if (credentials.size() > kMaxCredentials)
            credentials.resize(kMaxCredentials);
        request += "Proxy-authorization: Basic " + base64(credentials) + "\r\n";
    }
    // The empty line ends the header, so further header lines have to be added above it.
    request += "\r\n";
    // A request cut to fit would never end its header: the proxy would wait.
    if (request.size() > kRequestSize ||
        !send_all(request.data(), static_cast<unsigned>(request.size()))) {
        fail(false);
        return;
    }
    // http_header_complete searches reply as a terminated string, so it has to start out empty and
    // terminated.
    reply_length = 0;
    reply[0] = '\0';
    set_state(ZQ_PROXY_HTTP_READ, false);
}

// The first pattern is the tail of CR LF CR LF, the second covers a proxy that sends bare line
// feeds.
bool zq_proxy_sock::http_header_complete() const {
    return std::strstr(reply, "\n\r\n") != nullptr || std::strstr(reply, "\n\n") != nullptr;
}

void zq_proxy_sock::http_read() {
    // One byte at a time, so that nothing after the header is taken from the
    // tunnel.
    while (!http_header_complete()) {
        // Keeps the last byte for the terminator: a header still incomplete after 1023 characters
        // fails.
        if (reply_length >= kReplySize - 1) {
            fail(false);
            return;
        }
        // An error flag also lets the read go ahead, so that the read reports the failure.
        if ((readiness(ZQ_SOCK_READABLE) & (ZQ_SOCK_READABLE | ZQ_SOCK_ERROR)) == 0) {
            fail(false);
            return;
        }
        char c;
        int n = zq_tcpip_sock::read(&c, 1);
        // A zero byte would end reply early for strstr and hide the rest of the header, so it
        // counts as a failure.
        if (n < 0 || (n == 1 && c == '\0')) {
            fail(false);
            return;
        }
        if (n == 0)
            continue;
        reply[reply_length++] = c;
        reply[reply_length] = '\0';
    }
    // The status code follows the first space: in "HTTP/1.0 200 OK" the pointer moves to "200 OK",
    // and zq_atoi stops at the next space with 200. Any other code fails, 407 for missing
    // authorisation included.
    const char* status = std::strchr(reply, ' ');
    if (status == nullptr) {
        fail(false);
        return;
    }
    while (*status == ' ')
        ++status;
    if (zq_atoi(status) == 200) {
        set_state(ZQ_PROXY_CONNECTED, false);
    } else {
        fail(false);
    }
}

// Builds version, command (1 connect, 2 bind), port, address and user id. Connecting to a name on
// port 80 gives 04 01 00 50, then 00 00 00 01, a zero for the user id, and the name with its own
// zero.
void zq_proxy_sock::socks4_send() {
    if ((readiness(ZQ_SOCK_WRITABLE) & ZQ_SOCK_WRITABLE) == 0) {
        fail();
        return;
    }
    const zq_tcpip_address* address = target_address();
    const char* name = target_name();
    if (address == nullptr || (name != nullptr && !zq_is_host_name(name))) {
        fail();
        return;
    }
    std::string request;
    request += '\x04';
    request += bind_mode ? '\x02' : '\x01';
    put_port(request, bind_mode ? bind_port : address->get_port());
    if (name != nullptr) {
        // The explicit length is needed: the text starts with zero bytes, and append would
        // otherwise add nothing. An address of 0.0.0.x with x not zero tells the proxy that a name
        // follows.
        request.append("\0\0\0\x01", 4);  // the 4a form: the proxy resolves the name
    } else {
        uint32_t ip = address->get_ip();
        // The four bytes go out in memory order, so get_ip has to hold them in network order
        // already.
        request.append(reinterpret_cast<const char*>(&ip), 4);
    }
    request += '\0';  // empty user id
    if (name != nullptr) {
        request += name;
        request += '\0';
    }
    if (send_all(request.data(), static_cast<unsigned>(request.size()))) {
        set_state(ZQ_PROXY_SOCKS4_READ, true);
    } else {
        fail();
    }
}

// A SOCKS4 reply grants the request with byte 1 = 90.
static bool socks4_granted(const unsigned char* r) {
    // Byte 0 of a SOCKS4 reply is specified as 0; a proxy that repeats the version 4 there is
    // accepted too.
    return (r[0] == 0 || r[0] == 4) && r[1] == 90;
}

// The first reply ends the handshake in connect mode, while bind mode goes on to wait for a second
// one. The wait returns here either way, with 0 if the caller did not ask for ZQ_SOCK_WRITABLE.
bool zq_proxy_sock::socks4_read(int flags, int* result) {
    unsigned char r[8];
    if ((readiness(ZQ_SOCK_READABLE) & ZQ_SOCK_READABLE) == 0 || !receive_exact(r, 8) ||
        !socks4_granted(r)) {
        fail();
        return false;
    }
    // The port comes before the address in this reply: bytes 2 and 3, then bytes 4 to 7.
    take_reported_address(r + 4, r + 2);
    set_state(bind_mode ? ZQ_PROXY_SOCKS4_READ_SECOND : ZQ_PROXY_CONNECTED, true);
    *result = flags & ZQ_SOCK_WRITABLE;
    return true;
}

// The second reply of bind mode says that the peer has connected. All 8 bytes are consumed so that
// the peer's data comes next, but target keeps the address from the first reply.
bool zq_proxy_sock::socks4_read_second(int flags, int* result) {
    unsigned char r[8];
    int ready = readiness(ZQ_SOCK_READABLE);
    if ((ready & ZQ_SOCK_READABLE) == 0 || !receive_exact(r, 8) || !socks4_granted(r)) {
        fail();
        return false;
    }
    set_state(ZQ_PROXY_PEER_ARRIVED, true);
    *result = ready & flags;
    return true;
}

void zq_proxy_sock::socks5_greeting() {
    // Version 5, then a count of two methods. Both are offered even when no user name is set;
    // socks5_method deals with a choice that cannot be met.
    static const unsigned char greeting[] = {5, 2, 0, 2};  // no authentication, user/password
    if ((readiness(ZQ_SOCK_WRITABLE) & ZQ_SOCK_WRITABLE) == 0 ||
        !send_all(greeting, sizeof greeting)) {
        fail();
        return;
    }
    set_state(ZQ_PROXY_SOCKS5_METHOD, true);
}

// Reads the proxy's choice. Method 0 goes straight to the request; method 2 sends the login first,
// and its answer is read by socks5_auth_reply.
void zq_proxy_sock::socks5_method() {
    unsigned char r[2];
    if ((readiness(ZQ_SOCK_READABLE) & ZQ_SOCK_READABLE) == 0 || !receive_exact(r, 2) ||
        r[0] != 5 || (r[1] != 0 && r[1] != 2)) {
        fail();
        return;
    }
    if (r[1] == 0) {
        set_state(ZQ_PROXY_SOCKS5_REQUEST, true);
        return;
    }
    // An empty user name is no user name.
    size_t user_length = static_cast<size_t>(zq_strlen(user.get()));
    size_t password_length = static_cast<size_t>(zq_strlen(password.get()));
    // An unset password fails, but an empty one is sent with length 0. Lengths above 255 would
    // wrap in their single byte: 256 would be sent as 0 and shift everything after it.
    if (user_length == 0 || password.is_unset() || user_length > kMaxSocksField ||
        password_length > kMaxSocksField) {
        fail();
        return;
    }
    std::string request;
    // The login has its own version number, 1. User "bob" with password "pw" becomes 01 03 b o b
    // 02 p w.
    request += '\x01';
    request += static_cast<char>(user_length);
    request += user.get();
    request += static_cast<char>(password_length);
    request += password.get();
    if (send_all(request.data(), static_cast<unsigned>(request.size()))) {
        set_state(ZQ_PROXY_SOCKS5_AUTH_REPLY, true);
    } else {
        fail();
    }
}

void zq_proxy_sock::socks5_auth_reply() {
    unsigned char r[2];
    // Byte 0 repeats the login's version 1, not 5; byte 1 is 0 for success.
    if ((readiness(ZQ_SOCK_READABLE) & ZQ_SOCK_READABLE) == 0 || !receive_exact(r, 2) ||
        r[0] != 1 || r[1] != 0) {
        fail();
        return;
    }
    set_state(ZQ_PROXY_SOCKS5_REQUEST, true);
}

// Unlike SOCKS4, the port comes last and the name has a length byte instead of a terminator. For
// "example.org" the address part is 03 0B and the 11 characters; an IPv4 target is 01 and four
// bytes.
void zq_proxy_sock::socks5_request() {
    const zq_tcpip_address* address = target_address();
    const char* name = target_name();
    if (address == nullptr ||
        (name != nullptr && (!zq_is_host_name(name) || std::strlen(name) > kMaxSocksField))) {
        fail();
        return;
    }
    std::string request;
    request += '\x05';
    request += bind_mode ? '\x02' : '\x01';
    request += '\0';
    if (name != nullptr) {
        request += '\x03';
        request += static_cast<char>(std::strlen(name));
        request += name;
    } else {
        request += '\x01';
        uint32_t ip = address->get_ip();
        request.append(reinterpret_cast<const char*>(&ip), 4);
    }
    put_port(request, bind_mode ? bind_port : address->get_port());
    if (send_all(request.data(), static_cast<unsigned>(request.size()))) {
        set_state(ZQ_PROXY_SOCKS5_READ, true);
    } else {
        fail();
    }
}

// A SOCKS5 reply that succeeded and reports an IPv4 address.
static bool socks5_granted(const unsigned char* r) {
    // Type 1 in byte 3 is required because the callers read exactly 10 bytes: 4 of header, 4 of
    // address and 2 of port. A reply with a name or an IPv6 address has another length and is
    // refused.
    return r[0] == 5 && r[1] == 0 && r[3] == 1;
}

bool zq_proxy_sock::socks5_read(int flags, int* result) {
    unsigned char r[10];
    if ((readiness(ZQ_SOCK_READABLE) & ZQ_SOCK_READABLE) == 0 || !receive_exact(r, 10) ||
        !socks5_granted(r)) {
        fail();
        return false;
    }
    take_reported_address(r + 4, r + 8);
    set_state(bind_mode ? ZQ_PROXY_SOCKS5_READ_SECOND : ZQ_PROXY_CONNECTED, true);
    *result = flags & ZQ_SOCK_WRITABLE;
    return true;
}

// Works like socks4_read_second with the longer reply: the report is consumed and target is left
// as it was.
bool zq_proxy_sock::socks5_read_second(int flags, int* result) {
    unsigned char r[10];
    if ((readiness(ZQ_SOCK_READABLE) & ZQ_SOCK_READABLE) == 0 || !receive_exact(r, 10) ||
        !socks5_granted(r)) {
        fail();
        return false;
    }
    set_state(ZQ_PROXY_PEER_ARRIVED, true);
    *result = flags & ZQ_SOCK_READABLE;
    return true;
}

// Changes the target itself, so printed_target and the copies handed out follow it. The address is
// copied in memory order, matching how the requests send it; port bytes 0x04 and 0x38 give 1080.
void zq_proxy_sock::take_reported_address(const unsigned char* ip, const unsigned char* port) {
    auto* address = dynamic_cast<zq_tcpip_address*>(target.get());
    if (address == nullptr)
        return;
    uint32_t value;
    std::memcpy(&value, ip, 4);
    address->set_ip(value);
    address->set_port((port[0] << 8) | port[1]);
}

bool zq_proxy_sock::accept_bound(std::unique_ptr<zq_socket>& out,
                                 std::unique_ptr<zq_address>& address) {
    // Bind mode needs several waits, since each granted reply returns from wait. A time-out of 0
    // means no limit, so this call can block until the peer arrives or the handshake fails.
    while (state != ZQ_PROXY_PEER_ARRIVED && state != ZQ_PROXY_FAILED &&
           state != ZQ_PROXY_CONNECTED) {
        wait(ZQ_SOCK_READABLE, 0, nullptr);
    }
    // A connected (not bound) socket has no incoming connection to hand over.
    if (state != ZQ_PROXY_PEER_ARRIVED)
        return false;
    // The descriptor moves to a new plain socket, and the failed state stops this object from
    // being used for data afterwards. On each false return out and address are left untouched.
    int fd = release_descriptor();
    state = ZQ_PROXY_FAILED;
    if (fd < 0)
        return false;
    auto peer = std::make_unique<zq_tcpip_sock>(fd, get_type());
    peer->set_blocking(true);
    out = std::move(peer);
    address = target ? target->copy() : nullptr;
    return true;
}

std::unique_ptr<zq_address> zq_proxy_sock::get_bound_address() {
    return target ? target->copy() : nullptr;
}
