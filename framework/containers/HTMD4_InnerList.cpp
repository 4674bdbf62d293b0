/*
 * Returns a fresh heap list, independent of this one, which the caller must delete.
 */
#include "framework/containers/HTMD4_InnerList.h"

HTMD4_InnerList* HTMD4_InnerList::newInstance() {
    return new HTMD4_InnerList;
}
