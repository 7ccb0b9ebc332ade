// OLE Automation in one include: BSTR, VARIANT, SAFEARRAY, DATE, error information, IEnumVARIANT,
// GUID text and the 8-bit / UTF-16 / UTF-8 conversions.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/datetime.h"
#include "platform/com/enumvariant.h"
#include "platform/com/errorinfo.h"
#include "platform/com/guid.h"
#include "platform/com/safearray.h"
#include "platform/com/types.h"
#include "platform/com/variant.h"
