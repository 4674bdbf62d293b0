#include "client/gaps/Gap.h"

// Gap is a plain value: everything it does lives in its header.
