#include "framework/MetaTagBool.h"

#include "zqmin/file/zq_file.h"
#include "zqmin/string/zq_string.h"

char* MetaTagBool::toString(char* buffer, int length) const {
    return zq_strncpy(buffer, held ? "true" : "false", length);
}

bool MetaTagBool::writeValue(zq_file* file) {
    return file->write_8(held ? 1 : 0) == 1;
}

bool MetaTagBool::readValue(zq_file* file) {
    held = file->read_8() != 0;
    return true;
}

int MetaTagBool::valueSize() const {
    return 1;
}
