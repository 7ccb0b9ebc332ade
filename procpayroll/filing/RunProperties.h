// The property text a filing step runs with: its job's block, or, for a child job whose block is
// too long to travel inline, the block stored in the file its single key "PropertiesFile" names.
#pragma once

#include "outside/jobs/VoskJobs.h"
#include "platform/mfc/cstring.h"

namespace vosk::procpayroll::filing {

// The job's packed properties (its step block where it has one). A block whose only key is
// "PropertiesFile" is replaced by the text of that file. False, with `error` naming the file and
// the cause, when the file cannot be read.
bool RunProperties(IKVTSJob* job, CString& text, CString& error);

}  // namespace vosk::procpayroll::filing
