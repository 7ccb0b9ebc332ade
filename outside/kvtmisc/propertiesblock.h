// CPropertiesBlock: named values packed into one text, as jobs, processors, company services and
// tax forms keep their settings.
//
// The packed text is "key=value" entries joined by "&", in the order the keys were first set:
// "CalendarId=C100&Recalc=1". Inside keys and values the three characters that would break that
// shape are written as "%25" (%), "%26" (&) and "%3D" (=), so any text survives a round trip and
// a packed text can still be split at "&" and then at the first "=" by code that reads it directly.
//
// Keys are matched without regard to letter case ("CalendarId" finds "calendarId") unless the
// block was made case-sensitive; a key keeps the spelling it was first set with. A key the block
// does not hold reads as an empty text, 0, false or the empty date.
//
// Typed values are stored as text: SetAtBool as "1" or "0", SetAtLong in decimal, SetAtDouble with
// up to 15 significant digits ("1234.5"), SetAtDate as "MM/DD/YYYY" (with " HH:MM:SS" when the date
// has a time of day).
#pragma once

#include <utility>
#include <vector>

#include "platform/com/types.h"
#include "platform/mfc/cstring.h"

class CPropertiesBlock {
public:
    // An empty block whose keys ignore letter case.
    CPropertiesBlock() = default;
    // A block over a packed text. `blockSize` is how many entries the block grows by (a sizing
    // hint). `caseSensitive` nonzero makes keys match only with the same letter case. `unpack`
    // nonzero reads `text` at once; with 0 the block starts empty and `text` is not read.
    // Jobs and processors use (text, 10, 0, 1).
    explicit CPropertiesBlock(const char* text, int blockSize = 10, int caseSensitive = 0, int unpack = 1);

    // Replaces the content by the entries of a packed text. Empty entries are passed over; an entry
    // without "=" is a key with an empty value; a key that appears twice keeps its last value.
    void Unpack(const char* text);
    // The packed text of the entries, in order.
    CString Pack() const;

    // The text of a key; empty when the block does not hold it.
    CString GetValue(const char* key) const;
    // Whether the block holds the key; when it does, `value` receives its text (else unchanged).
    BOOL GetValue(const char* key, CString& value) const;
    // True for a text that reads as a nonzero number, or as "true", "yes", "on", "t" or "y" in any
    // letter case; false otherwise and for a missing key.
    int GetValueBool(const char* key) const;
    // The number with which the text begins (after blanks), 0 when it begins with none.
    LONG GetValueLong(const char* key) const;
    BOOL GetValueLong(const char* key, LONG& value) const;
    double GetValueDouble(const char* key) const;
    BOOL GetValueDouble(const char* key, double& value) const;
    // The date of the text, 0.0 (the empty date) when missing or not a date.
    DATE GetValueDate(const char* key) const;
    BOOL GetValueDate(const char* key, DATE& value) const;

    // Sets a key's value, adding the key at the end when the block does not hold it. A null or
    // empty key is ignored.
    void SetAt(const char* key, const char* value);
    void SetAtBool(const char* key, int value);
    void SetAtLong(const char* key, LONG value);
    void SetAtDouble(const char* key, double value);
    void SetAtDate(const char* key, DATE value);

    // Sets every entry of `other` into this block: its values replace those of keys held here, and
    // its other keys are added at the end in its order.
    void MergeProps(const CPropertiesBlock& other);

    BOOL HasKey(const char* key) const { return Index(key) >= 0; }
    BOOL RemoveKey(const char* key);
    void RemoveAll() { entries_.clear(); }
    int GetCount() const { return static_cast<int>(entries_.size()); }
    BOOL IsEmpty() const { return entries_.empty(); }
    // The key and the value at a 0-based position; empty outside the block.
    CString GetKeyAt(int index) const;
    CString GetValueAt(int index) const;

private:
    int Index(const char* key) const;

    std::vector<std::pair<CString, CString>> entries_;
    bool caseSensitive_ = false;
};
