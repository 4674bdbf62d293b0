// MP3 files as the hashing thread meets them: the frame-header search, the
// Xing header, the ID3 block and every value derived from them, then the
// importer's tags for the same bytes. Nothing may crash, overflow or read
// past the bytes given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client/files/FileMeta.h"
#include "fuzz/FuzzSupport.h"
#include "importers/mp3/MP3Importer.h"
#include "importers/mp3/MP3Info.h"
#include "zqmin/memory/zq_ram_file_class.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    zq_ram_file_class in(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), 0);
    MP3Info info;
    if (info.read(&in, "fuzz.mp3") == MP3Info::ok) {
        if (!info.frameHeader().valid() || info.seconds() < 0 || info.bitrate() < 0)
            std::abort();
        (void)info.frames();
        (void)info.lengthText();
        (void)info.versionText();
        (void)info.modeText();
        (void)info.genreText();
    }
    in.seek(0);
    FileMeta record;
    MP3Importer importer;
    importer.import(&record, "fuzz.mp3", "fuzz.mp3", &in);
    return 0;
}
