// The employee object the saving tests make directly. Its class's object code takes longer to
// compile than all the rest of a test file, so it is made in this file alone.
#include "tests/employee/saving/world.h"

namespace saving_test {

CComObject<CEmployee>* NewEmployee() { return NewObject<CEmployee>(); }

}  // namespace saving_test
