/*
 * Carries one dial from address text to a serviced connection, blocking the thread that runs it.
 * Failure to resolve, connect or become writable in time, like a library error, leaves succeeded
 * false and ends in connectFailed. The task then deletes itself on either outcome.
 */
#include "framework/ConnectTask.h"

#include <memory>
#include <utility>

#include "framework/ConnectList.h"
#include "framework/Connection.h"
#include "framework/NetworkGlobals.h"
#include "framework/SocketPool.h"
#include "framework/UIInterface.h"
#include "zqmin/net/zq_address.h"
#include "zqmin/net/zq_protocol.h"
#include "zqmin/net/zq_socket.h"
#include "zqmin/zq_error.h"

namespace {
// Values up to this are client IDs of clients that cannot be reached directly.
constexpr uint32_t kHighestClientId = 0xFFFFFF;
// The answer of a socket wait that means connected: writable, no error.
constexpr int kWritable = ZQ_SOCK_WRITABLE;
// Waiting for an error too lets a refused connect end the wait early. The result must equal
// writable exactly, so writable with error (2 | 4 = 6) counts as failure.
constexpr int kWritableOrError = ZQ_SOCK_WRITABLE | ZQ_SOCK_ERROR;
}  // namespace

ConnectTask::ConnectTask(Connection* connection, ConnectList* registry)
    : connection(connection),
      registry(registry),
      ip(connection->getIp()),
      port(connection->getPort()) {}

void ConnectTask::doTask(SocketPool* pool) {
    bool succeeded = false;
    if (ip > kHighestClientId) {
        try {
            zq_str name(connection->getAddressText());
            std::unique_ptr<zq_address> address = getProtocol()->name_to_address(name, -1, 0);
            // A name that does not resolve is never dialled.
            if (address) {
                address->set_port(port);
                std::unique_ptr<zq_socket> socket =
                    getProtocol()->connect(*address, ZQ_SOCK_STREAM, false);
                address.reset();
                if (socket &&
                    socket->wait(kWritableOrError, kConnectWaitMs, nullptr) == kWritable) {
                    socket->set_blocking(false);
                    connection->setSocket(std::move(socket), pool);
                    connection->connected();
                    // Once added, the connection may be serviced and destroyed by the pool, so it
                    // is not touched after this.
                    pool->add(connection);
                    succeeded = true;
                }
            }
        } catch (zq_err&) {
            globalUI->println("Exception during connection: Your client could be out of date.");
        }
    }
    // The entry goes before connectFailed runs, since an override that redials the same pair from
    // there would otherwise be refused.
    registry->done(this);
    if (!succeeded) {
        connection->connectFailed();
    }
    delete this;
}
