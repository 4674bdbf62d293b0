/*
 * Passes unconditionally, so it never keeps the tests after it from running.
 */
#include "framework/TestMeta.h"

bool TestMeta::run() {
    return true;
}
