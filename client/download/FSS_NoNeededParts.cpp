#include "client/download/FSS_NoNeededParts.h"

#include "client/download/FSS_Unasked.h"
#include "client/download/FileSource.h"

FSS_NoNeededParts::FSS_NoNeededParts(FileSource* source)
    : FileSourceState(source, "No Needed Parts") {}

bool FSS_NoNeededParts::tick(int ms) {
    elapsed += ms;
    if (elapsed > waitMs) {
        FileSource* owner = source;
        owner->dropBitmap();
        owner->setState(new FSS_Unasked(owner));
    }
    return true;
}
