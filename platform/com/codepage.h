// Text conversions at the edges of the system: 8-bit texts are Windows-1252, COM texts are UTF-16
// and the database stores UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vosk {

// Windows-1252 to UTF-16. Every byte maps to one UTF-16 unit; the five bytes 1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the same value, so
// any byte string survives a round trip.
std::u16string AnsiToUtf16(std::string_view text);
// UTF-16 to Windows-1252; a character 1252 cannot show becomes '?' (a surrogate pair gives one '?').
std::string Utf16ToAnsi(std::u16string_view text);

// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

std::string Utf8ToAnsi(std::string_view text);
std::string AnsiToUtf8(std::string_view text);

// The UTF-16 unit for one Windows-1252 byte, and the byte for one code point (0 when 1252 has none).
char16_t AnsiCharToUtf16(char c);
unsigned char Utf16CharToAnsi(char32_t c);

// Conversions into the caller's storage, for texts built in place (a BSTR, a C string).
bool IsAscii(std::string_view text);
// text.size() units.
void AnsiToUtf16Into(std::string_view text, char16_t* out);
// At most text.size() bytes; answers how many.
std::size_t Utf16ToAnsiInto(std::u16string_view text, char* out);
// At most text.size() units; answers how many (Utf8Utf16Length tells exactly beforehand).
std::size_t Utf8ToUtf16Into(std::string_view text, char16_t* out);
std::size_t Utf8Utf16Length(std::string_view text);

}  // namespace vosk
