// Reaching the framework part of an entity from its interface.
#pragma once

#include "employee/idl/VoskEmployee.h"

class CKVTEntityBase;

namespace vosk::voskole {

// The framework part of an entity, null when the entity is not one of this framework's records
// (another implementation of IKVTEntity, or null).
CKVTEntityBase* EntityPart(IKVTEntity* entity);

}  // namespace vosk::voskole
