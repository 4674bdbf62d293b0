/*
 * Runs one task per pass on the worker's own thread and does not delete it afterwards.
 */
#include "framework/Worker.h"

#include "framework/SocketPool.h"
#include "framework/Task.h"
#include "framework/UIInterface.h"
#include "zqmin/time/zq_time.h"
#include "zqmin/zq_error.h"

void Worker::run() {
    Task* task = pool->getTask();
    if (task == nullptr) {
        // Keeps an idle worker from spinning; a new task may wait up to 100 ms.
        zq_milli_sleep(100);
        return;
    }
    try {
        task->doTask(pool);
    } catch (zq_err&) {
        globalUI->debug("*** Exception in Task\n");
    }
}
