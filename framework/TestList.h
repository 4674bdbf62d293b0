// TestList: the self-checks to run, in order. The list owns its tests.
#pragma once

#include "framework/containers/LL.h"

class Test;

class TestList {
public:
    TestList() = default;
    // Deletes every test.
    ~TestList();
    TestList(const TestList&) = delete;
    TestList& operator=(const TestList&) = delete;

    // Appends test, which the list takes over; null is ignored.
    void add(Test* test);
    // Runs the tests in order. The first that fails ends the run with
    // "ERRORS ::::--- FIX NOW"; when every one passes it prints "go.". True
    // when all passed.
    bool runAll();

private:
    LL tests;
};

// Appends the framework's self-checks: hash table, tokeniser, case-blind
// search, records, bit arrays and lists.
void addFrameworkTests(TestList* list);
