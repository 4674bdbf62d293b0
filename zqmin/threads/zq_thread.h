// Kept beside the platform folder so that callers need not name it.
#pragma once

#include "zqmin/threads/linux/zq_thread.h"
