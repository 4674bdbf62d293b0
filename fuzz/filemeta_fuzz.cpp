// File records from servers and peers (network form) and from known.met,
// collection files and download descriptions (disk form), and known.met as a
// whole list. The first input byte picks the reader: 0 network, 1 disk, 2 the
// list. Whatever was read writes again, and what it writes reads back into
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client/files/FileList.h"
#include "client/files/FileMeta.h"
#include "fuzz/FuzzSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

namespace {

using fuzzsupport::OutFile;

void checkRecord(FileMeta& record, bool network) {
    FileMeta back;
    fuzzsupport::roundTrip(record, network, back);
    FileMeta copy(&back);
    if (copy.partHashCount() != back.partHashCount())
        std::abort();
    back.matches(back.getSize(), back.fileTime, back.getName());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    if (size == 0)
        return 0;
    const int reader = data[0] % 3;
    zq_ram_file_class in(const_cast<uint8_t*>(data + 1), static_cast<uint32_t>(size - 1), 0);
    if (reader == 2) {
        FileList known;
        // The list reader leaves an error in its header to its caller, as
        // the list's load does.
        try {
            known.fromDisk(&in);
        } catch (const zq_err&) {
        }
        for (int i = 0; i < known.count(); i++)
            checkRecord(*static_cast<FileMeta*>(known.get(i)), false);
        OutFile out;
        if (!known.toDisk(&out.file))
            std::abort();
        known.deleteAll();
        return 0;
    }
    FileMeta record;
    if (reader == 0 ? record.fromNetwork(&in) : record.fromDisk(&in))
        checkRecord(record, reader == 0);
    return 0;
}
