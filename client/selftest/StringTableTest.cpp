#include "client/selftest/StringTableTest.h"

#include "client/app/LanguageTexts.h"
#include "framework/UIInterface.h"

bool StringTableTest::run() {
    globalUI->println("StringTableTest:");
    for (int n = STRINGS_DL_STATUS_QUEUED; n <= STRINGS_AVAILABILITY; ++n)
        globalUI->println("%s: %s", builtinTextKeys[n], languageText(n));
    return true;
}
