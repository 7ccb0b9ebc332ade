// The paycheck script host's time limit, set by the company that hands the host out (its
// "scriptTimeLimit"), before the host is started. A C++ face beside ICPayScript (VoskEmployee.idl):
// the host answers it through QueryInterface. It is kept with the type library, below the
// employee server, since the company component that sets it is built before the server.
#pragma once

#include "platform/com/types.h"

struct IPayScriptTimeLimit : IUnknown {
    // Seconds one call into the script (an event, a calculation code, an expression) may run; 0
    // or less gives kDefaultSeconds. Past it the script stops and the call fails with
    // vosk::script::kScriptTimedOut, its text ("scriptError") naming the limit and the line.
    virtual HRESULT SetTimeLimit(LONG seconds) = 0;
    // A payroll must not hang on a script that never ends: a company that sets no limit gets this.
    static constexpr LONG kDefaultSeconds = 30;

protected:
    ~IPayScriptTimeLimit() = default;
};

// {A4D7F3E2-5C18-4B6A-8E0F-91C2D6B3A7E5}
inline constexpr IID IID_IPayScriptTimeLimit = {
    0xa4d7f3e2, 0x5c18, 0x4b6a, {0x8e, 0x0f, 0x91, 0xc2, 0xd6, 0xb3, 0xa7, 0xe5}};
