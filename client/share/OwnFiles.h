// OwnFiles: the client's own files, which a scan never hashes or shares,
// whatever shared directory holds them: the settings and state files
// ("pref.met", "server.met", "known.met", "friend.met", "share.dat",
// "filters.txt", "parts.met"), their ".bad" copies and the temporaries of
// their saves, and the data and description files of the downloads in the
// temp directory (partial downloads are offered through their downloads).
// "pref.met" holds the controller password hash and the proxy password.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct zq_file_status;

class OwnFiles {
public:
    // Takes the state-file paths and the temp directory the preferences keep
    // now, and the identities of the files that exist under them.
    void load();
    // The same for the given state-file paths and temp directory.
    void load(const std::vector<std::string>& stateFiles, const std::string& tempDir);
    // Whether the entry name of the directory whose status is directory,
    // itself of status file, is one of the client's own files. Files are
    // known by device and inode as well as by name, so that another path, a
    // link or a second name of the same file is caught too.
    bool contains(const zq_file_status& directory, const char* name,
                  const zq_file_status& file) const;

private:
    struct Identity {
        uint64_t device = 0;
        uint64_t inode = 0;
        bool operator==(const Identity& other) const {
            return device == other.device && inode == other.inode;
        }
    };
    struct Named {
        Identity directory;
        std::string name;
    };
    static Identity of(const zq_file_status& status);
    // Whether name belongs to the temp directory's downloads.
    static bool isDownloadFile(const std::string& name);

    // The own files that exist, and their ".bad" copies.
    std::vector<Identity> files;
    // Each state file's name in its directory, existing or not.
    std::vector<Named> names;
    bool hasTemp = false;
    Identity temp;
};
