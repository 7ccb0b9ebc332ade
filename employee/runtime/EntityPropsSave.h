// Saving an entity with the company's save scripts around it.
//
// Every entity class saves through IKVTEntity::SaveChanges, which runs three phases in order:
//   1. the before-save hook: the company's script procedure "<entity name>_SaveChanges", whose
//      Boolean false cancels the save (E_FAIL, nothing written, no text);
//   2. the class's own save (ImplSaveChanges, or the class's override); a failure is returned as it
//      is and nothing more runs;
//   3. the after-save hook "<entity name>_PostSaveChanges", whose Boolean false makes the call
//      answer E_FAIL although the row is written.
// The company is the nearest link of the entity's parent chain (the entity itself first) that is a
// company; without one no script runs. The procedure receives the nearest system, company and
// employee of the chain (null where there is none) and the entity. A hook that cannot be run (the
// company gives no script runner) answers E_FAIL with the entity's LastError set to "Unable to
// execute script: " and the company's LastError, and its LastErrorExtended to the company's. A call
// of the runner that answers anything but S_OK is no answer: the save goes on.
#pragma once

#include "employee/idl/VoskEmployee.h"
#include "platform/com/types.h"

namespace entityprops {

// What the entity saves with: its class's save, called between the hooks.
struct SaveStep {
    virtual HRESULT Save() = 0;

protected:
    ~SaveStep() = default;
};

// Runs the two hooks of `entity` (as its clients see it) around `save`, with hook names made from
// `entityName`. Returns what the save returned, or E_FAIL when a hook cancels or cannot be run.
// Failures outside the hooks' guarded steps (a failing Parent, a query that fails with anything
// but E_NOINTERFACE, unreadable company texts) are raised as _com_error.
HRESULT SaveWithHooks(IKVTEntity* entity, const char* entityName, SaveStep& save);

// One hook phase: S_OK to go on, E_FAIL when the hook cancelled or could not be run (the texts of
// the failure are then set on `entity`).
HRESULT RunSaveHook(IKVTEntity* entity, const char* entityName, const char* suffix);

// A batch of saves on this thread (a payroll commit saves dozens of records) in which the
// company's "no such procedure" is remembered: while a batch is open, a hook the company's runner
// answered S_FALSE for (its script is empty or defines no procedure of that name) is not asked of
// that company again, as a runner of the same script gives the same answer. Any hook of the batch
// that runs script code, or fails, forgets every such answer: the code may have changed the
// company's script. Batches nest; the outermost one keeps the answers. Every hook that would run
// still runs, in the same order.
class HookBatch {
public:
    HookBatch();
    ~HookBatch();
    HookBatch(const HookBatch&) = delete;
    HookBatch& operator=(const HookBatch&) = delete;

private:
    bool outer_;
};

}  // namespace entityprops
