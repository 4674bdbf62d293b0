#include "client/HashThread.h"

#include "framework/containers/LL.h"
#include "zqmin/string/zq_str.h"

// The scan comes later, with the hashing of shared files.

HashThread hashThread;

// The list and its names are the thread's from the call on, so they are
// freed even now.
void HashThread::setDirs(LL* dirs) {
    if (!dirs)
        return;
    while (void* name = dirs->removeAt(0))
        delete static_cast<zq_str*>(name);
    delete dirs;
}

bool HashThread::isDone() {
    return false;
}

void HashThread::stop() {}
