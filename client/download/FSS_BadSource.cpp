/*
 * Sets up the state whose tick returns false, ending the source.
 */
#include "client/download/FSS_BadSource.h"

FSS_BadSource::FSS_BadSource(FileSource* source) : FileSourceState(source, "Bad Source") {}
