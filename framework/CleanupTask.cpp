/*
 * Ends in delete this, so a task must come from new and run once.
 */
#include "framework/CleanupTask.h"

#include "framework/Connection.h"

void CleanupTask::doTask(SocketPool*) {
    delete connection;
    delete this;
}
