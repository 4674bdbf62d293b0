/*
 * Records which files are the client's own and then tells a scan whether a directory entry is one
 * of them. load takes a snapshot: the identity of each existing state file and of its ".bad" copy,
 * the directory and name of each state file, and the temp directory. contains reads that snapshot
 * and nothing else, so load has to come first and again after the preferences' paths change. A
 * state file created after the load is caught by its name alone until the next one.
 */
#include "client/share/OwnFiles.h"

#include "client/app/DataDirLock.h"
#include "client/settings/Preferences.h"
#include "zqmin/fs/zq_fs.h"
#include "zqmin/string/zq_str.h"

namespace {

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the tail.
bool endsWith(const std::string& text, const char* tail) {
    const std::string end(tail);
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool startsWith(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

}  // namespace

OwnFiles::Identity OwnFiles::of(const zq_file_status& status) {
    Identity identity;
    identity.device = status.device;
    identity.inode = status.inode;
    return identity;
}

// "7.part.met.2.bad" loses ".bad", then ".2", and is accepted as "7.part.met"; "7.part.bad" loses
// only ".bad", since "part" is no number. The ".met.tmp" test looks at the whole name and accepts
// anything after it.
bool OwnFiles::isDownloadFile(const std::string& name) {
    // Data files "%u.part", description files "%u.part.met" (every ".met" of
    // temp is read as one), the temporaries of their saves, and either kind
    // set aside as NAME.bad, or NAME.2.bad and on where that name was taken
    // (a second download of one file, a corrupt download).
    std::string kept = name;
    if (endsWith(kept, ".bad")) {
        kept.resize(kept.size() - 4);
        const size_t dot = kept.rfind('.');
        // A name left ending in a dot has no number: without the size test its empty tail would
        // pass the digit search.
        if (dot != std::string::npos && dot + 1 < kept.size() &&
            kept.find_first_not_of("0123456789", dot + 1) == std::string::npos)
            kept.resize(dot);
    }
    return endsWith(kept, ".part") || endsWith(kept, ".met") ||
           name.find(".met.tmp") != std::string::npos;
}

void OwnFiles::load() {
    std::vector<std::string> stateFiles;
    for (const char* path :
         {preferences.getPrefPath(), preferences.getServerPath(), preferences.getKnownPath(),
          preferences.getFriendPath(), preferences.getSharePath(), preferences.getFiltersPath(),
          preferences.getPartsPath()}) {
        if (path != nullptr && path[0] != '\0')
            stateFiles.emplace_back(path);
    }
    // The lock file that keeps a second client off the data directory.
    if (const char* base = preferences.getBaseDir(); base != nullptr && base[0] != '\0')
        stateFiles.push_back(std::string(base) + "/" + DataDirLock::fileName);
    // The copy must outlive the call below, which reads its text through get().
    const zq_str tempDir = preferences.getTempDir();
    load(stateFiles, tempDir.get() != nullptr ? tempDir.get() : "");
}

void OwnFiles::load(const std::vector<std::string>& stateFiles, const std::string& tempDir) {
    files.clear();
    names.clear();
    for (const std::string& full : stateFiles) {
        if (full.empty())
            continue;
        const size_t slash = full.rfind('/');
        // A path without a slash lies in the current directory; "/pref.met" leaves an empty
        // directory, which is looked up as "/".
        const std::string directory = slash == std::string::npos ? "." : full.substr(0, slash);
        const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
        zq_file_status status;
        // The name is kept even when the file does not exist yet; only its directory has to.
        if (zq_get_file_status(directory.empty() ? "/" : directory.c_str(), &status))
            names.push_back(Named{of(status), name});
        for (const std::string& candidate : {full, full + ".bad"}) {
            if (zq_get_file_status(candidate.c_str(), &status))
                files.push_back(of(status));
        }
    }
    zq_file_status status;
    hasTemp =
        !tempDir.empty() && zq_get_file_status(tempDir.c_str(), &status) && status.is_directory;
    if (hasTemp)
        temp = of(status);
}

bool OwnFiles::contains(const zq_file_status& directory, const char* name,
                        const zq_file_status& file) const {
    // Identity is tried first because it holds in whatever directory and under whatever name the
    // file is met.
    const Identity self = of(file);
    for (const Identity& own : files) {
        if (own == self)
            return true;
    }
    const Identity where = of(directory);
    const std::string entry(name != nullptr ? name : "");
    for (const Named& own : names) {
        if (!(own.directory == where))
            continue;
        // The file, its damaged copy, and the temporaries of their saves.
        if (entry == own.name || entry == own.name + ".bad" ||
            startsWith(entry, own.name + ".tmp") || startsWith(entry, own.name + ".bad.tmp"))
            return true;
    }
    // Download names count in the temp directory alone: a "7.part" in another shared directory is
    // not refused here.
    return hasTemp && temp == where && isDownloadFile(entry);
}
