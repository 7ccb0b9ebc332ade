// What an owner record handed out and no longer caches itself, kept so that the owner can tell it
// goes away.
//
// Lists and records hold their owner without a reference (the owner's caches hold them, so a
// counted link back would keep both alive for ever). A caller may keep a list or record longer
// than its owner lives, though (a script's chained call lets the owner go at once): before the
// owner goes, it detaches everything it handed out that is still held elsewhere. A detached
// record has no parent (it keeps the owner's key fields it took and saves on its own); a detached
// list answers NewItem with an error naming the released owner.
//
// The owner gives here every list it fills (Track) and every list or record it lets go while it
// lives (Retire: a reload, a cleared cache). An object that nobody else holds any more is
// released at the next call; one still held is kept, with one reference, until the owner goes.
#pragma once

#include <vector>

#include "employee/idl/VoskEmployee.h"
#include "platform/mfc/cstring.h"

namespace vosk::employee {

class HandOuts {
public:
    HandOuts() = default;
    ~HandOuts();
    HandOuts(const HandOuts&) = delete;
    HandOuts& operator=(const HandOuts&) = delete;

    // Takes over one reference to a list or record the owner lets go (null is ignored).
    void Retire(IKVTCollection* list);
    void Retire(IKVTEntity* record);
    // Keeps a list the owner filled: adds a reference of its own.
    void Track(IKVTCollection* list);

    // The owner goes: every list and record given here, and those in `cached` (the owner's own
    // caches, which it releases itself), forget it. `owner` names it for later failures.
    void DetachAll(const CString& owner, const std::vector<IKVTCollection*>& cachedLists,
                   const std::vector<IKVTEntity*>& cachedRecords);

    std::size_t size() const { return lists_.size() + records_.size(); }

private:
    void Prune();
    void ReleaseList(IKVTCollection* list);

    std::vector<IKVTCollection*> lists_;  // counted
    std::vector<IKVTEntity*> records_;    // counted
};

// Detaches one list from its released owner: the list forgets the owner, its items their parent.
void DetachList(IKVTCollection* list, const CString& owner);

}  // namespace vosk::employee
