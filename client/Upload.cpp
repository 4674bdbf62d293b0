#include "client/Upload.h"

// The sending comes later, with uploads.
