// File-system access: statuses, listings, directories, deleting files, the
// current directory, paths and free space. None of these raises an error;
// each reports failure by its result. None changes the current directory
// except zq_change_directory.
#pragma once

#include <cstdint>

#include "zqmin/fs/zq_dir_listing.h"
#include "zqmin/fs/zq_file_status.h"
#include "zqmin/string/zq_str.h"

// The status of path, symbolic links followed. out's is_directory is cleared
// first in every case; false when the file cannot be examined.
bool zq_get_file_status(const char* path, zq_file_status* out);
// The status of the entry path itself: a symbolic link is not followed and
// sets is_link. false when the entry cannot be examined.
bool zq_get_link_status(const char* path, zq_file_status* out);
// Appends the directory's entries to out; false (out unchanged) when it
// cannot be opened. Entries are classified without following links: a link
// to a directory is listed among the files.
bool zq_list_directory(const char* path, zq_dir_listing* out, bool with_status);
// Creates one directory, mode 0777 less the process's file-creation mask.
bool zq_make_directory(const char* path);
// Creates every missing directory along path; false when a part exists and
// is not a directory or cannot be created.
bool zq_make_path(const char* path);
// Removes the file named in the program's path form; false when the converted
// path does not fit or the file cannot be removed.
bool zq_delete_file(const char* path);
// The current directory; false and an empty out when it cannot be read or is
// longer than 4095 bytes.
bool zq_get_current_directory(zq_str* out);
bool zq_change_directory(const char* path);
// The absolute form of path with links, "." and ".." resolved; false and an
// empty out when it cannot be resolved or is longer than 4095 bytes.
bool zq_full_path(const char* path, zq_str* out);
// path relative to the current directory.
void zq_relative_path(const char* path, zq_str* out);
// Splits path into the part before its last separator, the name and the
// extension after the name's last '.'; a part that is absent leaves its
// output unchanged.
bool zq_split_path(const char* path, zq_str* directory, zq_str* name, zq_str* extension);
// A backslash becomes '/'; every other byte is unchanged.
char zq_unify_separator(char c);

// Sort keys of zq_sort_listing.
enum {
    ZQ_SORT_MODIFIED = 0,
    ZQ_SORT_ACCESSED = 1,
    ZQ_SORT_CHANGED = 2,
    ZQ_SORT_SIZE = 3,
};
// Orders files and statuses together, ascending by one status field; other
// keys leave the listing as it is.
void zq_sort_listing(zq_dir_listing* listing, int key);

// Bytes available to the process on the file system that holds path;
// 0xFFFEFF0001 when it cannot be examined.
uint64_t zq_get_free_space(const char* path);
