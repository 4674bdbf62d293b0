/*
 * Parks a source until a part it offers is lost again or the wait runs out, then replaces itself
 * with FSS_Unasked.
 */
#include "client/download/FSS_NoNeededParts.h"

#include "client/download/FSS_Unasked.h"
#include "client/download/FileSource.h"

FSS_NoNeededParts::FSS_NoNeededParts(FileSource* source)
    : FileSourceState(source, "No Needed Parts") {}

void FSS_NoNeededParts::partLost(int part, int32_t, int32_t) {
    if (!source->offersPart(part))
        return;
    FileSource* owner = source;
    owner->setState(new FSS_Unasked(owner));
}

bool FSS_NoNeededParts::tick(int ms) {
    elapsed += ms;
    if (elapsed > waitMs) {
        FileSource* owner = source;
        // With no map held, the next contact asks for a fresh one.
        owner->dropBitmap();
        owner->setState(new FSS_Unasked(owner));
    }
    return true;
}
