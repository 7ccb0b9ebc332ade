// Fixed-width text helpers and a splitting string array.
//
// PadL and PadR change their argument in place (callers rely on that) and return a copy of the
// result. They only ever lengthen a text: a text already as long as the width, or longer, is left
// whole. Fixed-width writers cut their values themselves where a field must not overflow.
#pragma once

#include <cstddef>

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"

// Adds `fill` on the left of `text` until it is `width` characters long.
CString PadL(CString& text, int width, char fill = ' ');
// Adds `fill` on the right of `text` until it is `width` characters long.
CString PadR(CString& text, int width, char fill = ' ');
// Fills a C text with '0' on the left, in place, to `width` characters. The buffer must hold
// width + 1 characters. A text of `width` characters or more is left whole.
char* PadZerosL(char* text, int width);
// Fills a C text with '0' on the right, in place, to `width` characters (same buffer rule).
char* PadZerosR(char* text, int width);

// Copies at most `count` characters of `source` into `dest` and always ends `dest` with a 0, so
// `dest` must hold count + 1 characters. A null source copies nothing. Returns `dest`.
char* strncpy0(char* dest, const char* source, std::size_t count);

// A CStringArray that can split a text at a separator. Reading a position outside the array raises
// CInvalidArgException, as with every array.
class CCoolStringArray : public CStringArray {
public:
    // Replaces the content by the parts of `text` between separators and returns their number.
    // Every separator makes a part, so "a,,b" gives "a", "", "b" and "a," gives "a", "". An empty
    // text gives no part at all.
    int Split(const char* text, char separator);
};
