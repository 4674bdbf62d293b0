// SelfTestRunner: runs the built-in self-tests of the framework and the
// client from the console command "test". The tests themselves come later;
// until then the runner has nothing to run.
#pragma once

class SelfTestRunner {
public:
    // Builds the test list (the framework tests, then the client tests),
    // runs them all and destroys the list.
    static void runAll();
};
