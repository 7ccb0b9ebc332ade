// Calendar days as COM dates, for the employee tests.
#pragma once

#include "platform/com/types.h"
#include "platform/mfc/oledatetime.h"

namespace vosk::test {

// Midnight of the day, as a DATE.
inline DATE Day(int y, int m, int d) {
    return COleDateTime(y, m, d, 0, 0, 0).m_dt;
}

}  // namespace vosk::test
