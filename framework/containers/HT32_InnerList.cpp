/*
 * Returns a fresh heap list with key 0, which the caller must delete.
 */
#include "framework/containers/HT32_InnerList.h"

HT32_InnerList* HT32_InnerList::newInstance() {
    return new HT32_InnerList;
}
