// What the framework's entity sources (entitybase.cpp, entitynav.cpp) share around each operation.
#pragma once

#include <exception>

#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/comdef.h"
#include "platform/mfc/exceptions.h"

// Every Impl operation turns what escapes its body into the entity's error texts and a result:
//     VOSK_ENTITY_TRY
//     ...
//     VOSK_ENTITY_CATCH("Unable to load the record.")
// The step is the error text; the extended text is what failed: the exception's message, or a
// failing callee's own description (another record's save, with the database's message in it).
#define VOSK_ENTITY_TRY try {
#define VOSK_ENTITY_CATCH(step)                                         \
    }                                                                   \
    catch (CException * e) {                                            \
        return Error(E_FAIL, e, step);                                  \
    }                                                                   \
    catch (const _com_error& e) {                                       \
        const _bstr_t said = e.Description();                           \
        return Error(e.Error(), step, static_cast<const char*>(said));  \
    }                                                                   \
    catch (const std::exception& e) {                                   \
        return Error(E_FAIL, step, vosk::Utf8ToAnsi(e.what()).c_str()); \
    }

namespace vosk::voskole {

// A BSTR of an 8-bit text (null counts as empty), freed at the end of the scope.
struct OwnedBstr {
    explicit OwnedBstr(const char* text) : b(vosk::AllocBstrFromAnsi(text ? text : "")) {}
    ~OwnedBstr() { SysFreeString(b); }
    OwnedBstr(const OwnedBstr&) = delete;
    OwnedBstr& operator=(const OwnedBstr&) = delete;
    BSTR b;
};

}  // namespace vosk::voskole
