/*
 * Keeps the client's user-visible texts in one numbered table, with English built in and a
 * language file laid over it. loadLanguage fills languageStrings from builtinTexts and then from
 * the file, and reloadLanguage does the same later in one exchange that can fail without losing
 * the texts in use. languageText is the read side and turns a missing entry into the empty text.
 * applyTagNames reads through it, so it has to run after a load, and again after a reload, for the
 * column headers to follow the language.
 */
#include "client/app/LanguageTexts.h"

#include "framework/SpecialTagTable.h"

// Starts with no entries; the enum values and the indexes of the two arrays below are numbers into
// this table.
StringTable languageStrings;

// The position in the array is the text's number, and only the order ties the two together.
// Leaving out entry 5, for example, would move "No Sources" from 6 to 5, where a download without
// disk space would show it, and entry 77 would become null, since C++ fills missing initializers
// without an error. One entry too many does not compile. Texts 3 and 16 read the same in English
// but are separate numbers, so a language file can word them differently.
const char* const builtinTexts[LANGUAGE_TEXT_COUNT] = {
    // The status shown for a download that is busy at that moment.
    "",
    "Queued",                                                                               // 1
    "Looking...",                                                                           // 2
    "Downloading",                                                                          // 3
    "Paused",                                                                               // 4
    "Insufficient Disk Space.",                                                             // 5
    "No Sources",                                                                           // 6
    "Done",                                                                                 // 7
    "Hashing...",                                                                           // 8
    "Error loading.",                                                                       // 9
    "Completing",                                                                           // 10
    "Complete",                                                                             // 11
    "Corrupted",                                                                            // 12
    "Error hashing.",                                                                       // 13
    "Transferring.",                                                                        // 14
    "You are already downloading",                                                          // 15
    "Downloading",                                                                          // 16
    "You already have",                                                                     // 17
    "Couldn't create temp file. Check temp directory in options.",                          // 18
    "Can't cancel while hashing.",                                                          // 19
    "Settings couldn't be saved",                                                           // 20
    "No search to extend.",                                                                 // 21
    "Extending to:",                                                                        // 22
    "Sending search.",                                                                      // 23
    "Can't Listen for connections. Please adjust your proxy settings in the options tab.",  // 24
    "Unrecognized command. type ? for help",                                                // 25
    "None.",                                                                                // 26
    "added",                                                                                // 27
    "Invalid arguments",                                                                    // 28
    "Can't change temporary directory with pending downloads.",                             // 29
    "Asking",                                                                               // 30
    "for file list.",                                                                       // 31
    "Waiting for connection.",                                                              // 32
    "Can't connect to User.",                                                               // 33
    "Loading shared files...",                                                              // 34
    "Couldn't hash",                                                                        // 35
    "Done loading shared files.",                                                           // 36
    "Placed on connection Queue.",                                                          // 37
    "Corruption found in",                                                                  // 38
    "at",                                                                                   // 39
    "Corrupted Download",                                                                   // 40
    "could not be moved to",                                                                // 41
    "Couldn't load partials",                                                               // 42
    "Not connected to a server.",                                                           // 43
    "Already trying to connect.",                                                           // 44
    "Already connected to that server.",                                                    // 45
    "Can't connect to",                                                                     // 46
    "Already Connected.",                                                                   // 47
    "Connecting to",                                                                        // 48
    "Already trying to connect to that server.",                                            // 49
    "No more servers to extend to.",                                                        // 50
    "Connections Full.",                                                                    // 51
    "Name",                                                                                 // 52
    "Size",                                                                                 // 53
    "Type",                                                                                 // 54
    "Format",                                                                               // 55
    "Collection Type",                                                                      // 56
    "Description",                                                                          // 57
    "Port",                                                                                 // 58
    "IP",                                                                                   // 59
    "Version",                                                                              // 60
    "Priority",                                                                             // 61
    "Availability",                                                                         // 62
    "Assigned Slot:",                                                                       // 63
    "Number on Queue:",                                                                     // 64
    "Calling",                                                                              // 65
    "Making Connection. Please wait...",                                                    // 66
    "Can't connect to other user.",                                                         // 67
    "Connected",                                                                            // 68
    "Waiting",                                                                              // 69
    "Routing",                                                                              // 70
    "Can't Connect",                                                                        // 71
    "Enter the users' IP that you want to add.",                                            // 72
    "Enter the server's IP that you want to add.",                                          // 73
    "No search results found.",                                                             // 74
    "You really shouldn't share that directory.",                                           // 75
    "Are you sure you want to cancel",                                                      // 76
    "Confirm Cancel",                                                                       // 77
};

// Runs parallel to builtinTexts: the key at index n is spelled like the enumerator with the value
// n, so index 5 holds STRINGS_DL_STATUS_DISKFULL. The compiler does not compare these strings with
// the enum, so a renamed or inserted enumerator has to be changed here as well. Entry 0 and
// entries 63 to 77 are null, and code that walks the array has to test for that before using an
// entry as a string.
const char* const builtinTextKeys[LANGUAGE_TEXT_COUNT] = {
    nullptr,
    "STRINGS_DL_STATUS_QUEUED",
    "STRINGS_DL_STATUS_LOOKING",
    "STRINGS_DL_STATUS_DOWNLOADING",
    "STRINGS_DL_STATUS_PAUSED",
    "STRINGS_DL_STATUS_DISKFULL",
    "STRINGS_DL_STATUS_NOSOURCES",
    "STRINGS_DL_STATUS_DONE",
    "STRINGS_DL_STATUS_HASHING",
    "STRINGS_DL_STATUS_ERROR_LOADING",
    "STRINGS_DL_STATUS_COMPLETING",
    "STRINGS_DL_STATUS_COMPLETE",
    "STRINGS_DL_STATUS_CORRUPTED",
    "STRINGS_DL_STATUS_ERROR_HASHING",
    "STRINGS_DL_STATUS_TRANSFERING",
    "STRINGS_ALREADY_DOWNLOADING",
    "STRINGS_DOWNLOADING",
    "STRINGS_ALREADY_HAVE",
    "STRINGS_COULDNT_CREATE_TEMP_FILE",
    "STRINGS_CANT_CANCEL_HASH",
    "STRINGS_SETTINGS_NOT_SAVED",
    "STRINGS_NO_SEARCH_EXTEND",
    "STRINGS_EXTENDING_TO",
    "STRINGS_SENDING_SEARCH",
    "STRINGS_CANT_OPEN_PORT",
    "STRINGS_UNKNOWN_COMMAND",
    "STRINGS_NONE",
    "STRINGS_ADDED",
    "STRINGS_INVALID_ARGUMENTS",
    "STRINGS_CANT_CHANGE_TEMP",
    "STRINGS_ASKING",
    "STRINGS_FOR_FILE_LIST",
    "STRINGS_WAITING_CONNECTION",
    "STRINGS_CANT_CONNECT_USER",
    "STRINGS_LOADING_SHARED",
    "STRINGS_COULDNT_HASH",
    "STRINGS_DONE_LOADING_SHARED",
    "STRINGS_PLACED_ON_Q",
    "STRINGS_CORRUPTION_FOUND",
    "STRINGS_AT",
    "STRINGS_CORRUPTED_DOWNLOAD",
    "STRINGS_COULDNT_BE_MOVED",
    "STRINGS_COULDNT_LOAD_PARTS",
    "STRINGS_NOT_CONNECTED",
    "STRINGS_ALREADY_TRYING_CONNECT",
    "STRINGS_ALREADY_CONNECTED_TO",
    "STRINGS_CANT_CONNECT_TO",
    "STRINGS_ALREADY_CONNECTED",
    "STRINGS_CONNECTING_TO",
    "STRINGS_ALREADY_TRYING_THIS_CONNECT",
    "STRINGS_NO_MORE_EXTEND",
    "STRINGS_CONNECTIONS_FULL",
    "STRINGS_NAME",
    "STRINGS_SIZE",
    "STRINGS_TYPE",
    "STRINGS_FORMAT",
    "STRINGS_COLTYPE",
    "STRINGS_DESC",
    "STRINGS_PORT",
    "STRINGS_IP",
    "STRINGS_VERSION",
    "STRINGS_PRIORITY",
    "STRINGS_AVAILABILITY",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Works in layers: make room, write the English texts, then let the file overwrite what it has. A
// short file therefore leaves no holes: one of ten lines reaches texts 0 to 9, and 10 to 77 stay
// English.
void loadLanguage(const char* path) {
    languageStrings.alloc(LANGUAGE_TEXT_COUNT);
    // Starts at 1 because text 0 is the empty text, and languageText already answers with "" where
    // the table gives null.
    for (int i = 1; i < LANGUAGE_TEXT_COUNT; i++)
        languageStrings.set(i, builtinTexts[i]);
    // With a null path the built-in texts stand as they are. The load has to follow the loop,
    // which would otherwise write English over the translated texts.
    if (path)
        languageStrings.load(path);
}

// Differs from loadLanguage on failure: there the table already holds English when the file is
// tried, here the current language survives. After true the caller still has to call
// applyTagNames, because the tags hold copies of the old texts.
bool reloadLanguage(const char* path) {
    // The built-in texts go along as the base layer, so a number the new file lacks falls back to
    // English and not to the language used before.
    return languageStrings.reload(builtinTexts, LANGUAGE_TEXT_COUNT, path);
}

// The names stay as they were at the last call, whatever happens to the table later. Called before
// a load, it would give the tags empty names.
void applyTagNames() {
    // Each row pairs a tag code, used below as an index into SpecialTagTable, with a text number.
    // The pairs are written out, so the codes need not follow the order of the texts. With the
    // English texts the ST_SIZE row gives that tag text 53, "Size".
    static const struct {
        int code;
        int text;
    } names[] = {
        {ST_NAME, STRINGS_NAME},
        {ST_SIZE, STRINGS_SIZE},
        {ST_TYPE, STRINGS_TYPE},
        {ST_FORMAT, STRINGS_FORMAT},
        {ST_COLLECTION_TYPE, STRINGS_COLTYPE},
        {ST_DESCRIPTION, STRINGS_DESC},
        {ST_PORT, STRINGS_PORT},
        {ST_IP, STRINGS_IP},
        {ST_VERSION, STRINGS_VERSION},
        {ST_PRIORITY, STRINGS_PRIORITY},
        {ST_AVAILABILITY, STRINGS_AVAILABILITY},
    };
    for (const auto& n : names)
        SpecialTagTable[n.code].displayName.set(languageText(n.text));
}

// The result is never null. A number without an entry shows up as a blank and not as a failure, so
// a blank label can mean that the table was not loaded yet.
const char* languageText(int n) {
    const char* text = languageStrings.get(n);
    return text ? text : "";
}
