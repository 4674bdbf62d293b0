#include "client/FileMeta.h"

// The file record's own fields and forms come later, with the file records.

FileMeta::FileMeta() = default;
FileMeta::~FileMeta() = default;
