// A download's description file as the program meets it in its temp
// directory at start: the input lies there as 1.part.met (and, when its last
// byte is odd, a second time as 2.part.met, a second description of one
// file), the temp directory is read as at start, each description that loads
// is resumed against a data file that is always there, written back through
// the atomic save, and read again: the second start must give the same
// missing ranges, the same count of bytes kept and the same pause.
#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "client/files/FileMeta.h"
#include "client/partial/PartialFile.h"
#include "client/partial/PartialList.h"
#include "client/settings/Preferences.h"
#include "framework/SpecialTagTable.h"
#include "fuzz/FuzzSupport.h"

namespace {

const char* const dataFiles[] = {"1.part", "2.part", "a.bin"};

std::string& tempDir() {
    static std::string dir;
    return dir;
}

bool isDataFile(const char* name) {
    for (const char* d : dataFiles)
        if (std::strcmp(name, d) == 0)
            return true;
    return false;
}

// Removes everything but the data files.
void clearTemp() {
    DIR* d = opendir(tempDir().c_str());
    if (d == nullptr)
        std::abort();
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
            !isDataFile(e->d_name))
            names.push_back(e->d_name);
    }
    closedir(d);
    for (const std::string& n : names)
        std::remove((tempDir() + "/" + n).c_str());
}

// The target's temp directory (in memory where there is one, so that the
// saves' fsyncs cost nothing) with its data files; what the runs leave
// beside them is removed at exit.
void setUpTemp() {
    static const bool ready = [] {
        tempDir() = fuzzsupport::makeTempWithData(
            "partmet_fuzz", std::vector<std::string>(std::begin(dataFiles), std::end(dataFiles)));
        std::atexit(clearTemp);
        return true;
    }();
    (void)ready;
}

void writeInput(const char* name, const uint8_t* data, size_t size) {
    if (!fuzzsupport::writeFileBytes(tempDir() + "/" + name, data, size))
        std::abort();
}

// What a resumed partial file holds: its ranges, bytes kept and pause.
struct Resumed {
    std::string gaps;
    uint32_t transferred = 0;
    int loaded = PartialFile::loadFailed;
    std::string tempName;
};

Resumed resume(FileMeta* record, PartialFile** keep) {
    Resumed out;
    PartialFile* file = new PartialFile(nullptr);
    file->addRef();
    out.loaded = file->load(record);
    if (out.loaded != PartialFile::loadFailed) {
        out.gaps = fuzzsupport::checkedGaps(file);
        out.transferred = file->getTransferred();
        out.tempName = file->getTempFileName();
    }
    *keep = file;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    setUpTemp();
    clearTemp();
    writeInput("1.part.met", data, size);
    if (size > 0 && (data[size - 1] & 1) != 0)
        writeInput("2.part.met", data, size);

    PartialList first;
    if (!first.load(tempDir().c_str()))
        std::abort();
    // One download per file hash: a copy is never read twice.
    if (first.count() > 1)
        std::abort();
    FileMeta* record = static_cast<FileMeta*>(first.getList()->removeAt(0));
    if (record != nullptr) {
        PartialFile* file = nullptr;
        const Resumed before = resume(record, &file);
        if (before.loaded != PartialFile::loadFailed) {
            // The pause is written as the download's; without one, as read.
            int paused = before.loaded == PartialFile::loadPaused ? 1 : 0;
            FileMeta* description = file->makeDescription(nullptr);
            if (description == nullptr)
                std::abort();
            description->setSpecialTag(ST_STATE, &paused);
            // Only what this save writes is there at the next start.
            clearTemp();
            const bool saved = PartialList::saveDescription(tempDir().c_str(), description);
            delete description;
            if (saved) {
                // The next start reads what was saved, whole.
                PartialList second;
                if (!second.load(tempDir().c_str()))
                    std::abort();
                if (second.count() != 1)
                    std::abort();
                FileMeta* again = static_cast<FileMeta*>(second.getList()->removeAt(0));
                if (!(again->hash == record->hash))
                    std::abort();
                PartialFile* reloaded = nullptr;
                const Resumed after = resume(again, &reloaded);
                if (after.loaded != before.loaded || after.gaps != before.gaps ||
                    after.transferred != before.transferred || after.tempName != before.tempName)
                    std::abort();
                reloaded->release();
                delete again;
            }
        }
        file->release();
        delete record;
    }
    return 0;
}
