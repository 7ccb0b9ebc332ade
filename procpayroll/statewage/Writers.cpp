// The classes and object-map rows of the built state writers (Writers.inc).
#include "procpayroll/statewage/Frame.h"

#define VOSK_QTRWAGE_WRITER(ST) VOSK_QTRWAGE_CLASS(ST, CQtrWage);
#define VOSK_QTRWAGE_WRITER_WITH_PROGRESS(ST) VOSK_QTRWAGE_CLASS(ST, CQtrWageWithProgress);
#include "procpayroll/statewage/Writers.inc"
#undef VOSK_QTRWAGE_WRITER
#undef VOSK_QTRWAGE_WRITER_WITH_PROGRESS
