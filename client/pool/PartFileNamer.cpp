#include "client/pool/PartFileNamer.h"

#include "client/settings/Preferences.h"
#include "zqmin/fs/zq_fs.h"
#include "zqmin/threads/zq_lock.h"

PartFileNamer partFileNamer;

void PartFileNamer::newPartName(zq_str* name) {
    const zq_str tempDir = preferences.getTempDir();
    zq_lock guard(&mutex);
    zq_str path;
    zq_file_status status;
    do {
        counter++;
        path.printf("%s%c%u.part", tempDir.get(), preferences.separator, counter);
    } while (zq_get_file_status(path.get(), &status));
    name->printf("%u.part", counter);
}
