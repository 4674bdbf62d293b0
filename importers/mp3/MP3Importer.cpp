#include "importers/mp3/MP3Importer.h"

#include "client/files/FileMeta.h"
#include "framework/MetaTagInt.h"
#include "framework/MetaTagString.h"
#include "importers/mp3/MP3Info.h"

namespace {

// Recognised by name only; ".mp3" is read first.
const Importer::Extension otherAudioExtensions[] = {
    {".ogg", "ogg"},
    {".mod", "mod"},
};

void addText(FileMeta* record, const char* name, const char* text) {
    if (text != nullptr && text[0] != 0) {
        record->addTag(new MetaTagString(name, text));
    }
}

}  // namespace

bool MP3Importer::import(FileMeta* record, const char* name, const char* path, zq_file* file) {
    if (hasExtension(name, ".mp3")) {
        MP3Info info;
        // The registry's open file is read, so that the file judged is the
        // one whose size was checked.
        if (info.read(file, path) != MP3Info::ok) {
            return false;
        }
        addTypeAndFormat(record, "Audio", "mp3");
        if (info.hasTag()) {
            addText(record, "Artist", info.artist());
            addText(record, "Album", info.album());
            addText(record, "Title", info.title());
        }
        record->addTag(new MetaTagString("length", info.lengthText().get()));
        const int bitrate = info.bitrate();
        record->addTag(new MetaTagInt("bitrate", &bitrate));
        return true;
    }
    return importByName(record, name, "Audio", otherAudioExtensions,
                        sizeof otherAudioExtensions / sizeof otherAudioExtensions[0]);
}
