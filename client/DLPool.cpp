#include "client/DLPool.h"

// The bodies come later, with the download pool.

DLPool dlPool;

void DLPool::download(FileMeta*) {}
void DLPool::remove(Download*) {}
uint64_t DLPool::allocateDisk() {
    return 0;
}
void DLPool::offerPeer(Peer*) {}
void DLPool::ownIdChanged() {}
int DLPool::count() {
    return 0;
}
void DLPool::start() {}
void DLPool::setPriority(int) {}
void DLPool::stop() {}
void DLPool::stopAll() {}
void DLPool::shareAllPartials() {}
