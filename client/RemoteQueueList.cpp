#include "client/RemoteQueueList.h"

// The body comes later, with the remote queue list.

RemoteQueueList remoteQueueList;

void RemoteQueueList::clear() {}
