// The base VBScript text that the script hosts append to every script they run.
#pragma once

#include "platform/mfc/cstring.h"

// The base script. It begins with the marker comment "' SecurityScriptAdded", by which a host
// sees that a script already carries it and does not append it twice.
CString GetBaseVBScript();
