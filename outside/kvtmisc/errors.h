// Error texts for logs and messages, from the exceptions the system catches.
//
// A COM error reads as its description, or, when it has none, as the system's message for its
// HRESULT, followed by the code: "Invalid pointer (0x80004003)". A database error reads as the
// driver's message; other MFC exceptions as their own message.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "platform/com/types.h"
#include "platform/mfc/cstring.h"

class CException;

namespace vosk::kvtmisc {

// The text of an error from its parts; see the header comment.
CString ErrorString(HRESULT hr, const CString& description, const CString& systemMessage);

// A text value of whatever string type an error class hands out (C text, CString, std::string,
// UTF-16 text or BSTR, or a wrapper that converts to one of them).
template <class T>
CString AsText(const T& value) {
    if constexpr (std::is_same_v<T, CString>) {
        return value;
    } else if constexpr (std::is_convertible_v<const T&, const char*>) {
        const char* p = static_cast<const char*>(value);
        return CString(p ? p : "");
    } else if constexpr (std::is_convertible_v<const T&, const OLECHAR*>) {
        const OLECHAR* p = static_cast<const OLECHAR*>(value);
        return CString(p);
    } else if constexpr (std::is_convertible_v<const T&, CString>) {
        return CString(value);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return CString(std::string_view(value));
    } else {
        static_assert(std::is_convertible_v<const T&, std::u16string_view>, "not a text type");
        return CString(std::u16string(std::u16string_view(value)).c_str());
    }
}

}  // namespace vosk::kvtmisc

// The text of a COM error (any class with Error(), Description() and ErrorMessage(), as the
// compiler support class _com_error has).
template <class ComError>
requires requires(const ComError& e) {
    e.Error();
    e.Description();
    e.ErrorMessage();
}
CString GetErrorStringFromException(const ComError& e) {
    return vosk::kvtmisc::ErrorString(e.Error(), vosk::kvtmisc::AsText(e.Description()),
                                      vosk::kvtmisc::AsText(e.ErrorMessage()));
}

// The text of an MFC exception: a database error's driver message, or the exception's own message.
// A null pointer gives an empty text. The exception is not deleted.
CString GetErrorStringFromException(const CException* e);
inline CString GetErrorStringFromException(CException* e) {
    return GetErrorStringFromException(static_cast<const CException*>(e));
}
