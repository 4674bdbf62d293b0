// The language texts: every user-visible text of the client core comes by
// number from one global table, so that a language file can replace the
// English texts. Line n of the file (counting from 0) replaces text n; the
// texts used are 1 to 77. The console's own texts and diagnostics are literal.
//
// Texts are data, never formats: print them through "%s".
#pragma once

#include "framework/StringTable.h"

// The numbers of the texts, by the keys the self-test names them with.
enum LanguageTextNumber {
    STRINGS_DL_STATUS_QUEUED = 1,
    STRINGS_DL_STATUS_LOOKING = 2,
    STRINGS_DL_STATUS_DOWNLOADING = 3,
    STRINGS_DL_STATUS_PAUSED = 4,
    STRINGS_DL_STATUS_DISKFULL = 5,
    STRINGS_DL_STATUS_NOSOURCES = 6,
    STRINGS_DL_STATUS_DONE = 7,
    STRINGS_DL_STATUS_HASHING = 8,
    STRINGS_DL_STATUS_ERROR_LOADING = 9,
    STRINGS_DL_STATUS_COMPLETING = 10,
    STRINGS_DL_STATUS_COMPLETE = 11,
    STRINGS_DL_STATUS_CORRUPTED = 12,
    STRINGS_DL_STATUS_ERROR_HASHING = 13,
    STRINGS_DL_STATUS_TRANSFERING = 14,
    STRINGS_ALREADY_DOWNLOADING = 15,
    STRINGS_DOWNLOADING = 16,
    STRINGS_ALREADY_HAVE = 17,
    STRINGS_COULDNT_CREATE_TEMP_FILE = 18,
    STRINGS_CANT_CANCEL_HASH = 19,
    STRINGS_SETTINGS_NOT_SAVED = 20,
    STRINGS_NO_SEARCH_EXTEND = 21,
    STRINGS_EXTENDING_TO = 22,
    STRINGS_SENDING_SEARCH = 23,
    STRINGS_CANT_OPEN_PORT = 24,
    STRINGS_UNKNOWN_COMMAND = 25,
    STRINGS_NONE = 26,
    STRINGS_ADDED = 27,
    STRINGS_INVALID_ARGUMENTS = 28,
    STRINGS_CANT_CHANGE_TEMP = 29,
    STRINGS_ASKING = 30,
    STRINGS_FOR_FILE_LIST = 31,
    STRINGS_WAITING_CONNECTION = 32,
    STRINGS_CANT_CONNECT_USER = 33,
    STRINGS_LOADING_SHARED = 34,
    STRINGS_COULDNT_HASH = 35,
    STRINGS_DONE_LOADING_SHARED = 36,
    STRINGS_PLACED_ON_Q = 37,
    STRINGS_CORRUPTION_FOUND = 38,
    STRINGS_AT = 39,
    STRINGS_CORRUPTED_DOWNLOAD = 40,
    STRINGS_COULDNT_BE_MOVED = 41,
    STRINGS_COULDNT_LOAD_PARTS = 42,
    STRINGS_NOT_CONNECTED = 43,
    STRINGS_ALREADY_TRYING_CONNECT = 44,
    STRINGS_ALREADY_CONNECTED_TO = 45,
    STRINGS_CANT_CONNECT_TO = 46,
    STRINGS_ALREADY_CONNECTED = 47,
    STRINGS_CONNECTING_TO = 48,
    STRINGS_ALREADY_TRYING_THIS_CONNECT = 49,
    STRINGS_NO_MORE_EXTEND = 50,
    STRINGS_CONNECTIONS_FULL = 51,
    STRINGS_NAME = 52,
    STRINGS_SIZE = 53,
    STRINGS_TYPE = 54,
    STRINGS_FORMAT = 55,
    STRINGS_COLTYPE = 56,
    STRINGS_DESC = 57,
    STRINGS_PORT = 58,
    STRINGS_IP = 59,
    STRINGS_VERSION = 60,
    STRINGS_PRIORITY = 61,
    STRINGS_AVAILABILITY = 62,
};

// The number of entries: text 0 (empty) and the texts 1 to 77.
constexpr int LANGUAGE_TEXT_COUNT = 78;

// The built-in English texts, indexed by number; entry 0 is the empty text.
extern const char* const builtinTexts[LANGUAGE_TEXT_COUNT];
// The keys of the texts that have one (1 to 62), null for the others.
extern const char* const builtinTextKeys[LANGUAGE_TEXT_COUNT];

// The global table; no entries until the preferences are loaded.
extern StringTable languageStrings;

// Fills languageStrings: the built-in texts, then the file at path over them
// line by line. A file that cannot be opened leaves the English texts.
void loadLanguage(const char* path);
// Replaces the whole table at once by the built-in texts with the file at
// path over them; false, the texts in use kept, when the file cannot be
// loaded (missing, unreadable, not a regular file).
bool reloadLanguage(const char* path);
// Copies texts 52 to 62 into the display names of the special tags (Name,
// Size, Type, ...), which the record tables show as column headers.
void applyTagNames();
// Text n of the table; the empty text when the table has no such entry, so
// that a caller can always print it.
const char* languageText(int n);
