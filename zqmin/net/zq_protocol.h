// zq_protocol: the factory that turns names into addresses and addresses
// into connected or listening sockets, directly or through a proxy. One
// protocol object is installed for the whole program; everything that dials
// or listens asks it.
#pragma once

#include <memory>

#include "zqmin/net/zq_address.h"
#include "zqmin/net/zq_proxy_settings.h"
#include "zqmin/net/zq_socket.h"
#include "zqmin/net/zq_socket_set.h"
#include "zqmin/threads/zq_mutex.h"

class zq_str;
struct zq_host_info;

class zq_protocol {
public:
    zq_protocol() = default;
    zq_protocol(const zq_protocol&) = delete;
    zq_protocol& operator=(const zq_protocol&) = delete;
    virtual ~zq_protocol() = default;

    virtual const char* name() const = 0;
    virtual std::unique_ptr<zq_socket_set> create_socket_set() = 0;
    // The address for name, port 0 (callers set the port), or null. The two
    // numbers are not used (callers pass -1 and 0).
    virtual std::unique_ptr<zq_address> name_to_address(const zq_str& name, int, int) = 0;
    // A socket of type (ZQ_SOCK_STREAM or ZQ_SOCK_DATAGRAM) to address, or
    // null. Not blocking: the connect is started and the caller waits for
    // writable.
    virtual std::unique_ptr<zq_socket> connect(const zq_address& address, int type,
                                               bool blocking) = 0;
    virtual void get_host_info(zq_host_info& info) = 0;
    // A socket listening on port (every local address), or through a proxy
    // one that waits for the single connection the proxy accepts for address.
    virtual std::unique_ptr<zq_socket> listen(int port, int timeout_ms, int type,
                                              const zq_address* address) = 0;

    // Replaces the proxy settings by a deep copy of settings (null: none).
    void set_proxy(const zq_proxy_settings* settings);
    // A copy of the current settings (null when there are none).
    std::unique_ptr<zq_proxy_settings> get_proxy();
    // The current settings without locking: only for code that already holds
    // the mutex (connect and listen, which make the proxy sockets).
    const zq_proxy_settings* settings_held() const ZQ_NO_THREAD_SAFETY_ANALYSIS {
        return settings.get();
    }

protected:
    // Held for a whole connect (a proxy handshake included), so connects
    // through one protocol run one after the other; also guards settings.
    // Only the new socket's mutex is taken under it; a datagram link opened
    // under the server manager's ExServer lock takes it there.
    zq_mutex mutex;
    std::unique_ptr<zq_proxy_settings> settings ZQ_GUARDED_BY(mutex);
};
