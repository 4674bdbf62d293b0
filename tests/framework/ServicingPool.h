// A socket loop for the tests and the benchmark that services each ready
// connection on its own thread, as the client's loop does, with a short pause
// between cycles (none for the benchmark, so that it measures the framework).
#pragma once

#include <unistd.h>

#include "framework/Connection.h"
#include "framework/SocketPool.h"
#include "zqmin/net/zq_socket_set.h"

namespace nettest {

class ServicingPool : public SocketPool {
public:
    explicit ServicingPool(int pauseUs = 1000) : pauseUs(pauseUs) {}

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
        if (pauseUs > 0) {
            usleep(static_cast<useconds_t>(pauseUs));
        }
    }

private:
    const int pauseUs;
};

}  // namespace nettest
