// Download description files as they lie in the temp directory: the marker
// and record reader, then the resume of a partial file from what was read
// (its gap and state tags), against a data file that is always there, and
// the description written back from the resumed state.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/app/ClientApp.h"
#include "client/files/FileMeta.h"
#include "client/gaps/Gap.h"
#include "client/partial/PartialFile.h"
#include "client/partial/PartialList.h"
#include "client/settings/Preferences.h"
#include "fuzz/FuzzSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"

namespace {

// A temp directory of the target's own with data files 1.part (2,000 bytes)
// and a.bin, so that loads reach their last steps.
void setUpTemp() {
    static const bool ready = [] {
        char pattern[] = "/tmp/partiallist_fuzz.XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (dir == nullptr)
            std::abort();
        preferences.setTempDir(dir);
        for (const char* name : {"1.part", "a.bin"}) {
            const std::string path = std::string(dir) + "/" + name;
            FILE* f = std::fopen(path.c_str(), "wb");
            if (f == nullptr)
                std::abort();
            const std::string bytes(2000, 'd');
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        static std::string made(dir);
        std::atexit([] {
            for (const char* name : {"/1.part", "/a.bin"})
                std::remove((made + name).c_str());
            rmdir(made.c_str());
        });
        return true;
    }();
    (void)ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    setUpTemp();
    zq_ram_file_class in(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), 0);
    FileMeta* record = PartialList::readDescription(&in, "fuzz.met");
    if (record == nullptr)
        return 0;
    PartialFile* file = new PartialFile(nullptr);
    file->addRef();
    if (file->load(record) != PartialFile::loadFailed) {
        // Every range a load accepts lies inside the file.
        LLNode* cursor = nullptr;
        while (void* value = LL::iterate(file->getList(), &cursor)) {
            Gap* gap = static_cast<Gap*>(value);
            if (gap->start < 0 || gap->start >= gap->end ||
                gap->end > file->getFileMeta()->getSize())
                std::abort();
        }
        file->addToPartialList(nullptr);
        if (clientApp.partialList.count() != 1)
            std::abort();
        clientApp.partialList.deleteAll();
    }
    file->release();
    delete record;
    return 0;
}
