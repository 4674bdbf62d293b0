/*
 * Keeps tests as untyped pointers in a linked list, runs them in the order they were added up to
 * the first failure, and deletes them with the list. The framework's own tests are created on the
 * heap here because the list's destructor deletes them.
 */
#include "framework/TestList.h"

#include "framework/Hash32Test.h"
#include "framework/LLTest.h"
#include "framework/StristrTest.h"
#include "framework/StrtokTest.h"
#include "framework/Test.h"
#include "framework/TestBoolArray.h"
#include "framework/TestMeta.h"
#include "framework/UIInterface.h"

TestList::~TestList() {
    // Iteration reads the nodes and not the tests, so a test can be deleted inside the loop;
    // clear() then drops the dangling pointers.
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&tests, &cursor))
        delete static_cast<Test*>(value);
    tests.clear();
}

void TestList::add(Test* test) {
    tests.add(test);
}

bool TestList::runAll() {
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(&tests, &cursor)) {
        if (!static_cast<Test*>(value)->run()) {
            globalUI->println("ERRORS ::::--- FIX NOW");
            return false;
        }
    }
    globalUI->println("go.");
    return true;
}

void addFrameworkTests(TestList* list) {
    list->add(new Hash32Test());
    list->add(new StrtokTest());
    list->add(new StristrTest());
    list->add(new TestMeta());
    list->add(new TestBoolArray());
    list->add(new LLTest());
}
