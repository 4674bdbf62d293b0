// Saving a state file so that a failure leaves the previous file intact:
// the bytes go to a temporary file in the same directory, which is flushed,
// fsynced and then renamed over the old file.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

class zq_file;

// Saves len bytes of data as path with the permission bits mode (the umask
// applies; 0666 for ordinary state files, 0600 for files with secrets).
// Returns false when any step fails; the old file is then untouched and no
// temporary file is left behind.
bool zq_save_file(const char* path, const void* data, unsigned len, int mode);
// As above with the contents written by writer onto a memory stream; a
// zq_err thrown by writer leaves the old file untouched and propagates.
bool zq_save_file(const char* path, int mode, const std::function<void(zq_file*)>& writer);

// Whether name (a file name without directory) is a temporary that a save
// of target writes before its rename: target, ".tmp", digits, ".", digits.
// With a null target, a temporary of any file.
bool zq_is_save_temporary(const char* name, const char* target);
// Whether name is such a temporary of any file; when it is, target and pid
// (each when given) are set to the name of the file saved and to the digits
// of the process id the temporary bears.
bool zq_split_save_temporary(const char* name, std::string* target, std::string* pid);
// Deletes the temporaries that interrupted saves of each of paths left
// beside it; each directory that holds some of them is listed once.
void zq_remove_save_temporaries(std::initializer_list<const char*> paths);
