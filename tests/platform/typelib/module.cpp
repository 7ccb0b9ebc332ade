// The module's own code is nothing; it exists to carry the generated type library.
#include "tests/platform/typelib/modulelib.h"
