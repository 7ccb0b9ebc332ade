// The plain COM types are header-only; this file keeps the library non-empty until the rest lands.
#include "platform/com/types.h"
