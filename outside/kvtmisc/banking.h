// Bank routing numbers.
#pragma once

#include "platform/mfc/cstring.h"

// Nonzero when `transit` is an acceptable US bank routing number: nine digits whose weighted sum
// 3*(d1+d4+d7) + 7*(d2+d5+d8) + (d3+d6+d9) is a multiple of ten. Blanks around the number are
// removed from the argument first. An empty text is accepted, so that callers can report a
// missing number with a message of their own.
int isValidBankTransit(CString& transit);
