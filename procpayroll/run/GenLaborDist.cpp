// The labor distribution step's object-map row: the step's code is all in its header, so the
// row has a source file of its own.
#include "procpayroll/run/GenLaborDist.h"

VOSK_OBJECT_ROW(CLSID_GenLaborDist, CGenLaborDist);
