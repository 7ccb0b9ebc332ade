// Text conversions and name comparison of the registry. The registry sits below the COM library,
// so it keeps these few conversions of its own: Windows-1252 for the A calls, UTF-16 for the W
// calls, UTF-8 in memory and in the file.
#pragma once

#include <string>
#include <string_view>

namespace vosk::registry {

std::string AnsiToUtf8(std::string_view text);
std::u16string AnsiToUtf16(std::string_view text);
// Characters outside Windows-1252 become '?'.
std::string Utf16ToAnsi(std::u16string_view text);
std::string Utf8ToAnsi(std::string_view text);
// A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Invalid UTF-8 bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// True when the units form valid UTF-16 (every surrogate paired), so that the text survives a round
// trip through UTF-8 unchanged.
bool IsValidUtf16(std::u16string_view text);

// The form in which names are compared: ASCII and the Latin letters of Windows-1252 in lower case.
std::string FoldCase(std::string_view utf8);
// The number of UTF-16 units of a UTF-8 text (the length the W calls report).
std::size_t Utf16Length(std::string_view utf8);

}  // namespace vosk::registry
