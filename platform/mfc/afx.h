// The whole of the MFC layer: text, collections, dates, synchronisation, exceptions and the
// application object. Prefer the single headers where a file needs only one of them.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/oledatetime.h"
#include "platform/mfc/sync.h"
#include "platform/mfc/winapp.h"
