// Download description files as they lie in the temp directory: the marker
// and record reader, then the resume of a partial file from what was read
// (its gap and state tags), against a data file that is always there, and
// the description written back from the resumed state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/app/ClientApp.h"
#include "client/files/FileMeta.h"
#include "client/partial/PartialFile.h"
#include "client/partial/PartialList.h"
#include "fuzz/FuzzSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    static const std::string temp =
        fuzzsupport::makeTempWithData("partiallist_fuzz", {"1.part", "a.bin"});
    zq_ram_file_class in(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), 0);
    FileMeta* record = PartialList::readDescription(&in, "fuzz.met");
    if (record == nullptr)
        return 0;
    PartialFile* file = new PartialFile(nullptr);
    file->addRef();
    if (file->load(record) != PartialFile::loadFailed) {
        fuzzsupport::checkedGaps(file);
        file->addToPartialList(nullptr);
        if (clientApp.partialList.count() != 1)
            std::abort();
        clientApp.partialList.deleteAll();
    }
    file->release();
    delete record;
    return 0;
}
