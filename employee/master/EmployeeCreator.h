// CEmployeeCreator: the object through which a new employee is hired. It has no table: its
// fields live in memory, are filled with the hiring company's new-hire defaults on first touch,
// offer the company's next free employee identifier when the empty ID is read, are validated
// before a hire, and saving the creator creates the real employee (CreateEmployee).
//
// The creator reads and writes its own fields through its own IKVTEmployeeCreator interface, so
// every internal access passes ImplGetFieldV/ImplPutFieldV (ID padding, defaults, the next ID).
//
// Files: EmployeeCreator.cpp (fields, set-up, field operations, system link), EmployeeCreator-
// Defaults.cpp (new-hire defaults), EmployeeCreatorValidation.cpp (checks before a hire),
// EmployeeCreatorNextID.cpp (next identifier), EmployeeCreatorCreate.cpp (the hire itself and the
// SSN, identifier and import checks).
#pragma once

#include <functional>

#include "employee/paysetup/PaySetupLinks.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"
#include "platform/mfc/cstring.h"

class CEmployeeCreator : public KVT_ENTITY_BASE(CEmployeeCreator, EmployeeCreator) {
public:
    KVT_ENTITY_CLASS(CEmployeeCreator, IKVTEmployeeCreator, IDR_EmployeeCreator)

    CEmployeeCreator();
    ~CEmployeeCreator() override;

    // ------------------------------------------------------------------------------ framework
    // Declares the creator's fields once per class (no table is read).
    HRESULT Init() override;
    // A creator reads no record: loading only makes sure its fields are set up.
    HRESULT ImplLoad(BSTR bstrEntityID, LONG nLoadFlag) override;
    // Saving the creator hires the employee (CreateEmployee) and drops the new employee.
    HRESULT ImplSaveChanges() override;
    // Every field read: defaults first; an empty ID is given the company's next identifier.
    HRESULT ImplGetFieldV(const char* name, VARIANT* pvar) override;
    // Every field write: defaults first; an ID shorter than six characters is right-aligned.
    HRESULT ImplPutFieldV(const char* name, VARIANT newVal) override;
    // The checks before a hire (EmployeeCreatorValidation.cpp).
    HRESULT ImplCanSaveChanges(int* pVal) override;

    // ------------------------------------------------------------------------------ IKVTEmployeeCreator
    // Defined in EmployeeCreatorCreate.cpp.
    HRESULT CreateEmployee(IKVTEmployee** ppNewEmployee) override;
    HRESULT CheckEmployeeExistsBySSN(BSTR bstrCheckSSN, LONG checkParentAndSiblings, LONG* pVal) override;
    HRESULT CanImportEmployee(BSTR bstrOriginalCo, BSTR bstrOriginalEmployeeID, LONG* pVal) override;
    HRESULT ImportEmployee(BSTR bstrOriginalCo, BSTR bstrOriginalEmployeeID, LONG* pVal) override;

    // ------------------------------------------------------------------------------ own
    // 1 when an employee of the company already has the identifier, 0 otherwise. Raises
    // _com_error when the company's employees cannot be read (EmployeeCreatorCreate.cpp).
    LONG EmployeeIDExists(const CString& id);

    // The company's next free employee identifier, right-aligned in six characters; empty when
    // none can be found. Raises _com_error when the company or the existence check fails.
    CString GetNextEmployeeID();
    // The identifier that follows `id` (numerically, or letter by letter), right-aligned in six
    // characters; empty for an empty id.
    static CString IncrementEmployeeID(const CString& id);

    // Inside a hire's transaction: the company's next number as the database stores it now
    // (empty when none), and the first number from `from` on that no employee of the company
    // uses (empty when none can be found). Raise _com_error.
    CString StoredNextEmployeeID(const CString& dsn, const CString& co);
    CString FreeEmployeeIDFrom(const CString& from);

    // The system object with a reference for the caller: one found among the creator's parents
    // (kept without a reference), else one the creator made (kept with one). Raises _com_error.
    _com_ptr_t<IKVTEntity> GetSystem();

    // Appends one in-memory field to the class's definitions (call under the class lock).
    void DeclareField(LONG precision, short scale, short sqlType, CString name);

    // The question asked when a company that withholds unemployment gets a new hire without an
    // unemployment tax: true to leave it blank. A server object shows no dialog, so the default
    // answer is false (the unemployment tax is then required); a client that can ask a person
    // installs its own. Returns the prompt it replaces.
    using Prompt = std::function<bool(const char* text, const char* caption)>;
    static Prompt SetPrompt(Prompt prompt);
    static bool Ask(const char* text, const char* caption);

    // The number handed out when the empty ID was last read; empty once the ID was changed to
    // another value or an employee was created.
    const CString& ReservedEmployeeID() const { return m_strReservedID; }
    bool DefaultsApplied() const { return m_bDefaultsSet; }

private:
    // Fills the fields with the company's new-hire defaults, once in the creator's life
    // (EmployeeCreatorDefaults.cpp). Never fails: a failing step ends the defaults silently.
    void SetDefaults();
    // The parent as the outside company (its IKVTCompany side); null when the parent is none.
    _com_ptr_t<IKVTEntity> Company();
    // This object's own IKVTEmployeeCreator, through which it reads and writes its fields.
    IKVTEmployeeCreator* Self();

    // The system object: found among the parents (no reference) or made by the creator (counted).
    vosk::paysetup::RecordLink m_system;
    bool m_bDefaultsSet = false;  // the new-hire defaults were applied
    CString m_strReservedID;      // the identifier handed out for the empty ID
};

namespace vosk::employee::creator {
// Negative, zero or positive as employee number `a` ranks before, with or after `b` (both
// trimmed): numbers of digits compare as numbers, others as right-aligned texts.
int CompareEmployeeIDs(const CString& a, const CString& b);
}  // namespace vosk::employee::creator

// One of the creator's own text fields, read through its interface. Raises _com_error.
inline CString ReadOwn(IKVTEmployeeCreator* self, HRESULT (IKVTEmployeeCreator::*get)(BSTR*)) {
    BSTR b = nullptr;
    vosk::paysetup::Check((self->*get)(&b));
    _bstr_t held(b, false);
    return CString(static_cast<const char*>(held));
}
