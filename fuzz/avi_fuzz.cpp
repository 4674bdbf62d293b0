// AVI files as the hashing thread meets them: the RIFF header and the walk
// of the header list with its nested stream lists. Nothing may crash, hang,
// overflow or read past the bytes given.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "client/files/FileMeta.h"
#include "fuzz/FuzzSupport.h"
#include "importers/AVIImporter.h"
#include "zqmin/memory/zq_ram_file_class.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    // The importer prints its codec line on standard output for every file;
    // the fuzzer's own reports go to standard error.
    static const bool quiet = [] {
        FILE* sink = std::fopen("/dev/null", "w");
        if (sink != nullptr)
            dup2(fileno(sink), 1);
        return true;
    }();
    (void)quiet;
    zq_ram_file_class in(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), 0);
    FileMeta record;
    AVIImporter importer;
    const bool taken = importer.import(&record, "fuzz.avi", "fuzz.avi", &in);
    if (taken && record.getTags()->count() != 4)
        std::abort();
    return 0;
}
