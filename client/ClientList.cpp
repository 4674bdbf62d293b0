#include "client/ClientList.h"

// The body comes later, with the open peer connections.

ClientList clientList;

int ClientList::connect(UserMeta*, Peer**) {
    return 3;
}
