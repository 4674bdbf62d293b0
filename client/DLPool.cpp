/*
 * Defines the single shared dlPool and gives it the behaviour of an empty pool: find yields null,
 * count and allocateDisk yield 0, and no call touches its arguments.
 */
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
Download* DLPool::find(const MD4Hash&) {
    return nullptr;
}
void DLPool::callbackFailed(uint32_t, uint32_t) {}
int DLPool::count() {
    return 0;
}
void DLPool::start() {}
void DLPool::setPriority(int) {}
void DLPool::stop() {}
void DLPool::stopAll() {}
void DLPool::shareAllPartials() {}
