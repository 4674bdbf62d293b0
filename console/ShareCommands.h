// ShareCommands: the console commands for shared directories and files:
// "a", "a+", "u", "vs" and "vf".
#pragma once

#include <cstdint>
#include <set>
#include <utility>

class LL;
class Servant;

class ShareCommands {
public:
    // The longest directory path "a+" descends into; a longer one is not
    // added (never cut and used as cut).
    static constexpr int maxTreePath = 1023;

    static void addDir(Servant* servant, char* line);
    static void addDirTree(Servant* servant, char* line);
    static void removeDir(Servant* servant, char* line);
    static void viewDirs(Servant* servant, char* line);
    static void viewFiles(Servant* servant, char* line);

    // Appends a zq_str copy of dir to list when it can be listed, then does
    // the same for each of its subdirectories whose name does not begin with
    // ".". Each directory (by device and inode) is entered once; links to
    // directories are not followed.
    static void addSharedDirTree(LL* list, const char* dir);

private:
    static void addSharedDirTree(LL* list, const char* dir,
                                 std::set<std::pair<uint64_t, uint64_t>>* entered);
};
