// Test: one of the built-in self-checks that the console command "test" runs.
// A test prints its own header and failure lines through the output sink.
#pragma once

class Test {
public:
    virtual ~Test() = default;
    // Runs the check; true when it passed.
    virtual bool run() = 0;
};
