#include "client/MainServer.h"

// The body comes later, with the index-server protocol.

void MainServer::publish(FileList*) {}
