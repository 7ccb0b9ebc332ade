// The file ID modifier of a NACHA file: a bank tells the files of one immediate origin and
// creation date apart by it, and takes a second file with the same three for a duplicate. Each
// file of a day takes the next free one of A to Z, then 0 to 9 (SAchFileModifier).
#pragma once

#include <ctime>
#include <string>

class CKVTDatabase;

namespace vosk::procpayroll::taxmoney {

// The 36 modifiers in the order files of a day take them.
inline constexpr char kFileIdModifiers[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The modifier of the ACH batch's file of `creationDay` from `immediateOrigin`: the one the batch
// took on that day before (a batch written again is the same file), else the first free one,
// taken and committed in a transaction of its own, so that a step running at the same time takes
// another (a lost race is tried again). Throws std::runtime_error naming the origin and the day
// when all 36 are taken, or when the database fails. `fresh` (when given) tells whether this call
// took it.
std::string TakeFileIdModifier(CKVTDatabase* db, const std::string& immediateOrigin, const std::tm& creationDay,
                               const std::string& achBatch, bool* fresh = nullptr);

// Gives back a modifier the batch took on that day when no file came of it (ReleaseFileIdModifier
// deletes its row in a transaction of its own; a failure is passed over).
void ReleaseFileIdModifier(CKVTDatabase* db, const std::string& immediateOrigin, const std::tm& creationDay,
                           const std::string& achBatch) noexcept;

}  // namespace vosk::procpayroll::taxmoney
