#include "console/ShareCommands.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "client/app/ClientApp.h"
#include "client/settings/Preferences.h"
#include "console/CommandArgs.h"
#include "framework/Servant.h"
#include "framework/UIInterface.h"
#include "framework/containers/LL.h"
#include "zqmin/fs/zq_dir_listing.h"
#include "zqmin/fs/zq_fs.h"
#include "zqmin/string/zq_str.h"

namespace {

void deleteNames(LL* names) {
    // The cast gives delete the real type; through void* the string's destructor would not run.
    while (void* name = names->removeAt(0))
        delete static_cast<zq_str*>(name);
}

// Hands names to the client as its shared directories (it keeps the incoming
// directory among them and starts a rescan), then frees them.
void replaceDirs(LL* names) {
    clientApp.setSharedDirs(names);
    deleteNames(names);
}

}  // namespace

void ShareCommands::addSharedDirTree(LL* list, const char* dir) {
    std::set<std::pair<uint64_t, uint64_t>> entered;
    addSharedDirTree(list, dir, &entered);
}

void ShareCommands::addSharedDirTree(LL* list, const char* dir,
                                     std::set<std::pair<uint64_t, uint64_t>>* entered) {
    // A directory reached twice (a bind mount, a loop of the file system) is
    // entered once: the walk always ends, and no directory is listed twice.
    zq_file_status status;
    if (!zq_get_file_status(dir, &status) || !status.is_directory ||
        !entered->insert({status.device, status.inode}).second)
        return;
    zq_dir_listing listing;
    if (!zq_list_directory(dir, &listing, false))
        return;
    list->add(new zq_str(dir));
    // Subdirectories only: the listing counts a link to a directory among
    // the files, so links are never followed.
    for (const zq_str& name : listing.subdirectories) {
        if (name.get() == nullptr || name.get()[0] == '.')
            continue;
        std::string path(dir);
        path += preferences.separator;
        path += name.get();
        if (path.size() > maxTreePath)
            continue;
        addSharedDirTree(list, path.c_str(), entered);
    }
}

void ShareCommands::addDir(Servant*, char* line) {
    CommandArgs args(line);
    if (args.rest() == nullptr)
        return;
    LL names;
    clientApp.getSharedDirs(&names);
    names.add(new zq_str(args.rest()));
    replaceDirs(&names);
}

void ShareCommands::addDirTree(Servant*, char* line) {
    CommandArgs args(line);
    if (args.rest() == nullptr)
        return;
    LL names;
    clientApp.getSharedDirs(&names);
    addSharedDirTree(&names, args.rest());
    replaceDirs(&names);
}

void ShareCommands::removeDir(Servant*, char* line) {
    CommandArgs args(line);
    const int n = args.number(1);
    if (n == 0) {
        globalUI->println("Invalid Directory number.\n");
        return;
    }
    LL names;
    clientApp.getSharedDirs(&names);
    // Number 3 removes index 2, and the unlinked string is freed here because replaceDirs no
    // longer sees it. A negative number removes nothing, yet the list is still handed back.
    if (n > 0)
        delete static_cast<zq_str*>(names.removeAt(n - 1));
    replaceDirs(&names);
}

void ShareCommands::viewDirs(Servant*, char*) {
    LL names;
    clientApp.getSharedDirs(&names);
    LLNode* cursor = nullptr;
    int i = 1;
    while (void* value = LL::iterate(&names, &cursor)) {
        const char* name = static_cast<zq_str*>(value)->get();
        globalUI->println("(%d) %s", i++, name != nullptr ? name : "");
    }
    deleteNames(&names);
}

void ShareCommands::viewFiles(Servant* servant, char*) {
    servant->printList(&clientApp.sharedFiles);
}
