/*
 * Gathers the self-tests into a local list and reports their joint result.
 */
#include "console/SelfTestRunner.h"

#include "client/selftest/ClientTests.h"
#include "framework/TestList.h"

bool SelfTestRunner::runAll() {
    TestList tests;
    addFrameworkTests(&tests);
    addClientTests(&tests);
    return tests.runAll();
}
