#include "outside/kvtmisc/basescript.h"

// Kept to plain statements (no classes, no optional arguments) so that every script host runs
// it, and to names that no calculation script is likely to define itself.
static const char kBaseScript[] =
    "' SecurityScriptAdded\n"
    "' Base functions available to every calculation and setup script.\n"
    "\n"
    "' The value, or the fallback when the value is empty or null.\n"
    "Function KVTNz(value, fallback)\n"
    "    If IsNull(value) Or IsEmpty(value) Then\n"
    "        KVTNz = fallback\n"
    "    Else\n"
    "        KVTNz = value\n"
    "    End If\n"
    "End Function\n"
    "\n"
    "' The number rounded half away from zero to the given places, as money is rounded.\n"
    "Function KVTRound(value, places)\n"
    "    Dim scale\n"
    "    scale = 10 ^ places\n"
    "    If value < 0 Then\n"
    "        KVTRound = -Int(-value * scale + 0.5) / scale\n"
    "    Else\n"
    "        KVTRound = Int(value * scale + 0.5) / scale\n"
    "    End If\n"
    "End Function\n"
    "\n"
    "' The text padded on the left with the fill character to the width; a longer text stays whole.\n"
    "Function KVTPadL(text, width, fill)\n"
    "    KVTPadL = CStr(text)\n"
    "    Do While Len(KVTPadL) < width\n"
    "        KVTPadL = fill & KVTPadL\n"
    "    Loop\n"
    "End Function\n"
    "\n"
    "' The text padded on the right with the fill character to the width; a longer text stays whole.\n"
    "Function KVTPadR(text, width, fill)\n"
    "    KVTPadR = CStr(text)\n"
    "    Do While Len(KVTPadR) < width\n"
    "        KVTPadR = KVTPadR & fill\n"
    "    Loop\n"
    "End Function\n";

CString GetBaseVBScript() {
    return CString(kBaseScript);
}
