// Whole-file copies, joins and moves for the job system's own file steps (the file handler's
// "Copy" and "Move", the storeroom, the PDF combiner): a file is written beside its place,
// flushed to disk and renamed, so no reader ever sees half of it.
#pragma once

#include <string>
#include <vector>

namespace vosk::jobs {

// Whether `path` names a regular file.
bool RegularFile(const std::string& path);

// Copies `from` to `to` (which is replaced), flushed to disk. Empty on success, else why it failed
// (`to` is then removed).
std::string CopyWhole(const std::string& from, const std::string& to);

// Writes the files `from` one after the other into `to` (which is replaced), flushed to disk.
// Empty on success, else why it failed (`to` is then removed).
std::string JoinWhole(const std::vector<std::string>& from, const std::string& to);

// Moves `from` to `to`, making `to`'s folder when missing: a rename, or across file systems a
// copy to "<to>.part" renamed into place, then `from` removed. Empty on success, else why it
// failed; a failed move leaves `from` where it was and no part of `to`.
std::string MoveWhole(const std::string& from, const std::string& to);

}  // namespace vosk::jobs
