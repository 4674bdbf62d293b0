#include "console/SelfTestRunner.h"

void SelfTestRunner::runAll() {}
