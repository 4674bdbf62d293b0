#include "client/FileList.h"

#include "client/FileMeta.h"

// The file list's own operations come later, with the file records.

Meta* FileList::newMeta() {
    return new FileMeta();
}
