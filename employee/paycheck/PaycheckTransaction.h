// One unit of work of a paycheck: the writes of a commit, a void or a recalculation go to the
// database together or not at all.
#pragma once

#include "employee/runtime/UnitOfWork.h"

namespace vosk::paycheck {

class PaycheckTransaction : public vosk::employee::UnitOfWork {
public:
    explicit PaycheckTransaction(const CString& dsn) : UnitOfWork(dsn, "paycheck") {}
};

}  // namespace vosk::paycheck
