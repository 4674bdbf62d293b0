#include "client/Download.h"

// The bodies come later, with the downloads.

void Download::pause() {}
void Download::resume() {}
void Download::cancel() {}
void Download::addSource(UserMeta*) {}
