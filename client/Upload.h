// Upload: one file being sent to another client, shared by reference count.
#pragma once

#include "framework/containers/RefCounter.h"

class Upload : public RefCounter {};
