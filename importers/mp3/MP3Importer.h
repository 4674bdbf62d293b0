// MP3Importer: audio files. ".mp3" files are read by the MP3 reader and get
// their length, bitrate and ID3 texts; ".ogg" and ".mod" files are
// recognised by their name alone.
#pragma once

#include "importers/Importer.h"

class MP3Importer : public Importer {
public:
    // ".mp3" with a valid frame header: Type "Audio", Format "mp3", the ID3
    // tag's "Artist", "Album" and "Title" when present and not empty, then
    // "length" and "bitrate". ".ogg", ".mod": Type "Audio" and their Format.
    bool import(FileMeta* record, const char* name, const char* path, zq_file* file) override;
};
