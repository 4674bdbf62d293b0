// SelfTestRunner: runs the built-in self-tests of the framework and the
// client from the console command "test".
#pragma once

class SelfTestRunner {
public:
    // Builds the test list (the framework tests, then the client tests),
    // runs them all and destroys the list. True when every test passed.
    static bool runAll();
};
