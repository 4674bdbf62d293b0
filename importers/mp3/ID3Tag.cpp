/*
 * Converts between the fixed-size ID3v1 block of an MP3 file and the tag's fields. read fills the
 * fields from a block and write builds a whole new block from them; the setters change fields in
 * between and keep them within what the block can hold. The version field links the two
 * directions: it records whether the last bytes of the comment field hold a track number, and
 * write consults it to decide whether to store one.
 */
#include "importers/mp3/ID3Tag.h"

#include <cstdio>
#include <cstring>

namespace {

// Byte positions within the block. The fields lie back to back, so changing one offset or size
// would make neighbours overlap.
constexpr int titleOffset = 3;
constexpr int artistOffset = 33;
constexpr int albumOffset = 63;
constexpr int yearOffset = 93;
constexpr int yearSize = 4;
constexpr int commentOffset = 97;
// With a track number the comment loses its last two bytes: 97 + 28 = 125, where the zero marker
// stands, followed by the track at 126.
constexpr int shortCommentSize = 28;
constexpr int trackMarkerOffset = 125;
constexpr int trackOffset = 126;
constexpr int genreOffset = 127;

// The genre byte of the block is the index here, so 0 is "Blues" and 9 is "Metal". Reordering or
// inserting entries would give existing files other genres.
const char* const genres[ID3Tag::genreCount] = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "AlternRock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychadelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    "Folk",
    "Folk-Rock",
    "National Folk",
    "Swing",
    "Fast Fusion",
    "Bebob",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "Acapella",
    "Euro-House",
    "Dance Hall",
};

// The text of a fixed field: up to its first NUL, trailing spaces removed.
zq_str fieldText(const uint8_t* field, int size) {
    // The field need not hold a NUL, so size bounds the scan. "Blue  " becomes "Blue", and a field
    // of spaces only becomes empty.
    int length = 0;
    while (length < size && field[length] != 0) {
        length++;
    }
    while (length > 0 && field[length - 1] == ' ') {
        length--;
    }
    return zq_str(reinterpret_cast<const char*>(field), length);
}

// Copies text into a fixed field of size bytes, the rest left as it is
// (zero in a new block).
void putText(uint8_t* field, int size, const char* text) {
    if (text == nullptr) {
        return;
    }
    const size_t length = std::strlen(text);
    // Longer text is cut at size bytes, and a full field gets no terminating NUL.
    std::memcpy(field, text, length < static_cast<size_t>(size) ? length : size);
}

}  // namespace

ID3Tag::ID3Tag() : title(""), artist(""), album(""), comment("") {}

// The block must hold blockSize bytes. Without the "TAG" mark the fields keep their earlier
// values.
bool ID3Tag::read(const uint8_t* block) {
    if (std::memcmp(block, "TAG", 3) != 0) {
        return false;
    }
    title = fieldText(block + titleOffset, textSize);
    artist = fieldText(block + artistOffset, textSize);
    album = fieldText(block + albumOffset, textSize);
    int number = 0;
    // Stops at the first character that is not a digit: "1987" gives 1987, "19x7" gives 19 and a
    // blank field gives 0.
    for (int i = 0; i < yearSize && block[yearOffset + i] >= '0' && block[yearOffset + i] <= '9';
         i++) {
        number = number * 10 + (block[yearOffset + i] - '0');
    }
    year = number;
    // A zero marker alone is not enough, since a short comment padded with zeros has one too; the
    // byte after it must be a nonzero track.
    if (block[trackMarkerOffset] == 0 && block[trackOffset] != 0) {
        version = 1.1f;
        track = block[trackOffset];
        comment = fieldText(block + commentOffset, shortCommentSize);
    } else {
        version = 1.0f;
        track = 0;
        comment = fieldText(block + commentOffset, textSize);
    }
    genre = block[genreOffset];
    return true;
}

void ID3Tag::write(uint8_t* block) const {
    std::memset(block, 0, blockSize);
    std::memcpy(block, "TAG", 3);
    putText(block + titleOffset, textSize, title.get());
    putText(block + artistOffset, textSize, artist.get());
    putText(block + albumOffset, textSize, album.get());
    char yearText[16];
    std::snprintf(yearText, sizeof yearText, "%d", year);
    // Only the first four characters fit, and the terminating NUL is not copied.
    putText(block + yearOffset, yearSize, yearText);
    putText(block + commentOffset, textSize, comment.get());
    // The comment was written over its full width, so the marker and track must come after it to
    // replace its last two bytes. Comparing with 1.05 tells 1.0 from 1.1 without testing floats
    // for equality.
    if (version > 1.05f) {
        block[trackMarkerOffset] = 0;
        block[trackOffset] = static_cast<uint8_t>(track);
    }
    block[genreOffset] = genre;
}

void ID3Tag::setYear(int value) {
    // The range keeps the year at four digits, the width of its field; other values leave the old
    // year in place.
    if (value >= 1000 && value <= 3000) {
        year = value;
    }
}

void ID3Tag::setTrack(int value) {
    // -1 removes the track and frees the two bytes for the comment again; other values outside one
    // byte are ignored.
    if (value == -1) {
        version = 1.0f;
        track = 0;
    } else if (value >= 0 && value <= 255) {
        version = 1.1f;
        track = value;
    }
}

const char* ID3Tag::genreText(int genre) {
    // read stores the genre byte unchecked, so values past the end of the table do arrive here.
    if (genre < 0 || genre >= genreCount) {
        return "not supported";
    }
    return genres[genre];
}

void ID3Tag::setText(zq_str* field, const char* text) {
    // Null clears the field, just as an empty string does.
    if (text == nullptr) {
        text = "";
    }
    // Cutting to textSize here makes the field hold what a block can store; the cut counts bytes,
    // not characters.
    const size_t length = std::strlen(text);
    *field =
        zq_str(text, length < static_cast<size_t>(textSize) ? static_cast<int>(length) : textSize);
}
