#include "outside/voskole/setupstate.h"

#include "outside/voskole/entityaccess.h"

namespace vosk::voskole {

bool IsSetUp(const CKVTEntityBase& record) {
    return CKVTEntityBaseAccess::Ready(record);
}

}  // namespace vosk::voskole
