// File-system questions the steps ask before they name a file.
#pragma once

#include "platform/com/types.h"

// Whether a file or folder of that name exists (a name that cannot be looked at counts as none).
BOOL CheckFileExists(const char* name);
