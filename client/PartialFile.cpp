#include "client/PartialFile.h"

// The data file, its checks and its moves come later, with partial files.
FileMeta* PartialFile::getFileMeta() {
    return nullptr;
}
