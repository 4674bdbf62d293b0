#include "framework/MetaTagInt.h"

#include "zqmin/file/zq_file.h"
#include "zqmin/string/zq_string.h"

char* MetaTagInt::toString(char* buffer, int length) const {
    return zq_snprintf(buffer, length, "%d", held);
}

bool MetaTagInt::writeValue(zq_file* file) {
    return file->write_32(static_cast<uint32_t>(held)) == 4;
}

bool MetaTagInt::readValue(zq_file* file) {
    held = static_cast<int32_t>(file->read_32());
    return true;
}

int MetaTagInt::valueSize() const {
    return 4;
}
