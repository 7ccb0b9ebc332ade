// IClassFactory, the interface of a class object, belongs to the COM runtime's class creation.
#pragma once

#include "platform/com/objbase.h"
