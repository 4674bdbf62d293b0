// A socket loop for the tests that services each ready connection on its own
// thread, as the client's loop does, with a short pause between cycles.
#pragma once

#include <unistd.h>

#include "framework/Connection.h"
#include "framework/SocketPool.h"
#include "zqmin/net/zq_socket_set.h"

namespace nettest {

class ServicingPool : public SocketPool {
public:
    void run() override {
        if (socketSet->wait(200) > 0) {
            LLNode* cursor = nullptr;
            while (void* value = LL::iterate(&connections, &cursor)) {
                Connection* connection = static_cast<Connection*>(value);
                if (connection->poll()) {
                    connection->doTask(this);
                }
            }
        }
        applyPending();
        usleep(1000);
    }
};

}  // namespace nettest
