#include "outside/kvtmisc/text.h"

#include <cstring>

CString PadL(CString& text, int width, char fill) {
    const int missing = width - text.GetLength();
    if (missing > 0) text = CString(fill, missing) + text;
    return text;
}

CString PadR(CString& text, int width, char fill) {
    const int missing = width - text.GetLength();
    if (missing > 0) text += CString(fill, missing);
    return text;
}

char* PadZerosL(char* text, int width) {
    if (!text) return text;
    const int length = static_cast<int>(std::strlen(text));
    const int missing = width - length;
    if (missing > 0) {
        std::memmove(text + missing, text, static_cast<std::size_t>(length) + 1);
        std::memset(text, '0', static_cast<std::size_t>(missing));
    }
    return text;
}

char* PadZerosR(char* text, int width) {
    if (!text) return text;
    const int length = static_cast<int>(std::strlen(text));
    if (width > length) {
        std::memset(text + length, '0', static_cast<std::size_t>(width - length));
        text[width] = '\0';
    }
    return text;
}

char* strncpy0(char* dest, const char* source, std::size_t count) {
    if (!dest) return dest;
    std::size_t n = 0;
    if (source) {
        while (n < count && source[n] != '\0') {
            dest[n] = source[n];
            ++n;
        }
    }
    dest[n] = '\0';
    return dest;
}

int CCoolStringArray::Split(const char* text, char separator) {
    RemoveAll();
    if (!text || *text == '\0') return 0;
    const char* start = text;
    for (const char* p = text;; ++p) {
        if (*p == separator || *p == '\0') {
            Add(CString(start, static_cast<int>(p - start)));
            if (*p == '\0') break;
            start = p + 1;
        }
    }
    return static_cast<int>(GetSize());
}
