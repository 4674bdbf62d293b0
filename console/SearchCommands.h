// SearchCommands: the console commands that search, show the results and
// download: "s", "xs", "vr", "d", "dllink", "p", "m", "vd" and "space".
#pragma once

#include <string>

class Servant;
class FileMeta;

class SearchCommands {
public:
    // The search text holds at most this many characters, the blank after
    // each word included; what would pass is cut.
    static constexpr int maxSearchText = 50;
    // The most words "s" takes after its command word.
    static constexpr int maxSearchWords = 4;
    // The name and hash fields of a trw7-link hold at most this many
    // characters; a longer field makes the link unreadable.
    static constexpr int maxLinkField = 512;

    static void search(Servant* servant, char* line);
    static void extendSearch(Servant* servant, char* line);
    static void viewResults(Servant* servant, char* line);
    static void download(Servant* servant, char* line);
    static void downloadLink(Servant* servant, char* line);
    static void downloadMember(Servant* servant, char* line);
    static void changeDownload(Servant* servant, char* line);
    static void viewDownloads(Servant* servant, char* line);
    static void space(Servant* servant, char* line);

    // The search text and type "s" builds from line: false (nothing set)
    // when the text is empty.
    static bool searchWords(const char* line, std::string* text, std::string* type);
    // The record a trw7-link in line describes, or null after printing why
    // it cannot be downloaded; a line without "|file|" prints nothing.
    static FileMeta* parseLink(const char* line);
};
