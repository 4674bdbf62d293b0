#include "client/selftest/PFTest.h"

#include <memory>

#include "framework/Meta.h"

bool PFTest::run() {
    auto record = std::make_unique<Meta>();
    return true;
}
