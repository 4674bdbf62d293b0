#include "client/UploadPool.h"

// The body comes later, with the upload pool.

UploadPool uploadPool;

void UploadPool::tick(int) {}
void UploadPool::clear() {}
