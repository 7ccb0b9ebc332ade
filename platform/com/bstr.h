// BSTR: a UTF-16 text with its length in bytes stored in the four bytes before the first
// character and a terminating 0 after the last. A null BSTR is an empty text.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/types.h"

// A copy of the 0-terminated text; null gives null.
BSTR SysAllocString(const OLECHAR* psz);
// Room for len characters, filled from psz when it is not null (psz may hold 0s); left
// uninitialised otherwise. Always terminated.
BSTR SysAllocStringLen(const OLECHAR* psz, UINT len);
// Room for len bytes, filled from psz when it is not null; the length prefix counts bytes, so an odd
// length is possible.
BSTR SysAllocStringByteLen(const char* psz, UINT len);
// Replace *pbstr by a copy of psz (which may point into *pbstr). TRUE on success.
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
// Resize *pbstr to len characters: copied from psz when it is not null, otherwise the old
// characters are kept as far as they reach. TRUE on success.
INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
void SysFreeString(BSTR bstr);
// Length in characters (bytes / 2) and in bytes; 0 for a null BSTR.
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);

namespace vosk {

BSTR AllocBstr(std::u16string_view text);
BSTR AllocBstrFromAnsi(std::string_view text);  // Windows-1252
BSTR AllocBstrFromUtf8(std::string_view text);
// Room for `bytes` bytes of text (left unset, terminated) and, in the same block on an 8-byte
// boundary after the terminator, `tail` bytes of the caller's, whose address goes to *tailAt.
// SysFreeString frees the block, tail and all. Null when it cannot be had.
BSTR AllocBstrWithTail(std::size_t bytes, std::size_t tail, void** tailAt);
std::u16string_view BstrView(BSTR bstr);  // the whole text, embedded 0s included
std::string BstrToAnsi(BSTR bstr);        // Windows-1252; unmappable characters become '?'
std::string BstrToUtf8(BSTR bstr);

// Length of a 0-terminated UTF-16 text (null counts as empty).
std::size_t OleStrLen(const OLECHAR* psz);

}  // namespace vosk
