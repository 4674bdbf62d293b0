#include "framework/MetaTagHash.h"

#include "zqmin/file/zq_file.h"
#include "zqmin/string/zq_string.h"

char* MetaTagHash::toString(char* buffer, int length) const {
    return zq_strncpy(buffer, held.toString().get(), length);
}

bool MetaTagHash::writeValue(zq_file* file) {
    return file->write(held.bytes, sizeof held.bytes) == static_cast<int>(sizeof held.bytes);
}

bool MetaTagHash::readValue(zq_file* file) {
    file->readAll(held.bytes, sizeof held.bytes);
    return true;
}

int MetaTagHash::valueSize() const {
    // Must equal the byte count writeValue sends, because size() adds it up.
    return 16;
}
