// File-system questions the steps ask before they name a file.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/com/types.h"

// Whether a file or folder of that name exists (a name that cannot be looked at counts as none).
BOOL CheckFileExists(const char* name);

namespace vosk {

// The longest name one entry of a folder may have (bytes), on every file system the files go to.
inline constexpr std::size_t kLongestPlainName = 255;

// Why `name` cannot stand as one entry of a folder, or empty when it can. A plain name is not
// empty, is not "." or "..", holds no "/" and no "\" (the jobs name their folders either way, and a
// "\" becomes a "/" on the way to the disk), no NUL or other control character, and is at most
// kLongestPlainName bytes. Every text a step puts into a file or folder name from a job property
// or a record passes this check before anything is written, so that no value can reach outside
// the folder the name goes into, make a folder on the way, or cut the name short.
std::string PlainNameFault(std::string_view name);
inline bool IsPlainName(std::string_view name) { return PlainNameFault(name).empty(); }

// The refusal of `value` as a name or a part of one: empty when it is a plain name, else
// `<source> "<value>" cannot be part of a file name: <why>`, the value shown with its control
// characters as \xNN and cut after 60 characters. `source` names where the value came from:
// "The job's ClientFormTimeStamp", "The company code (co)".
std::string FileNamePartRefusal(std::string_view source, std::string_view value);

// The refusal of the first of `parts` (each where it came from and its value) that is not a plain
// name, or empty when none is; an empty value is passed over, as a part the name goes without.
struct NamePart {
    std::string_view source, value;
};
std::string FirstNamePartRefusal(std::initializer_list<NamePart> parts);

// The same refusal for a relative path below a step's own folder ("batch/report"): each part
// between its "/" is a plain name, so the path stays inside the folder it is put under.
std::string RelativePathRefusal(std::string_view source, std::string_view path);

}  // namespace vosk
