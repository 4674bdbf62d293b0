// The mutex and its scoped guard, which go together at every use.
#pragma once

#include "zqmin/threads/linux/zq_lock.h"
#include "zqmin/threads/linux/zq_mutex.h"
