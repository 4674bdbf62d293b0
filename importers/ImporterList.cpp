#include "importers/ImporterList.h"

// Placeholder: the registry and its importers come later.

ImporterList importerList;

ImporterList::ImporterList() = default;
ImporterList::~ImporterList() = default;
void ImporterList::registerImporters() {}
bool ImporterList::importFile(FileMeta*, const char*, const char*) {
    return false;
}
bool ImporterList::hashFile(FileMeta*, const char*) {
    return false;
}
