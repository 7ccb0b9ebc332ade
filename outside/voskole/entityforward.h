// IKVTEntityForward<Face, Base>: the members of IKVTEntity over the entity framework's
// operations, shared by the COM faces of entity classes (the plain CKVTEntityObject, the
// components' records and the employee server's classes).
//
// Base is the face's interface side: IKVTEntity itself, or an IDispatchImpl of an interface that
// derives from it. Face is the COM class; it also derives from CKVTEntityBase and says how a
// member runs:
//
//     template <class F> HRESULT Call(F&& f);              // one framework operation f()
//     template <class F> HRESULT RecordCall(F&& f);        // the same, for members that act on
//                                                          // records (load, save, delete, clone,
//                                                          // navigation ...)
//     template <class F> HRESULT FlagCall(LONG* p, F&& f); // a flag out-parameter: f(int*)
//
// Every member hands its call to one framework operation (virtual, so a class's override runs)
// and answers its HRESULT. Field names arrive as BSTRs and go to the framework as 8-bit texts.
// A face overrides a member whose rules are its own; it names this template a friend when its
// hooks are not public.
#pragma once

#include <string>

#include "outside/voskole/entitybase.h"
#include "platform/com/bstr.h"

// Carries a COM caller's request from an interface method to the matching Impl operation of the
// concrete class. A member wraps its arguments in a lambda and passes it to one of the hooks Face
// supplies, so locking, error handling or other policy stays in Face and the forwarding here stays
// uniform. The lambdas capture by reference, so a hook has to run its lambda before returning and
// must not store it. The last-error properties skip the hooks and work directly on two text
// members of Face. The template holds no data of its own; the state lives in Face and its other
// bases.
template <class Face, class Base>
class IKVTEntityForward : public Base {
public:
    // ------------------------------------------------------------------------------ records
    HRESULT EnumerateChildren(BSTR bstrClsid, BSTR bstrFilter, BSTR bstrOrder, BSTR bstrExtraField, LONG nTop,
                              BSTR bstrReserved, LONG nReserved, VARIANT* pvar) override {
        // The Impl operations belong to Face's other base, not to Base, so the call has to be made
        // through face(). The arguments, pvar included, pass on unchecked, which leaves null
        // handling to the hook and the operation.
        return face().RecordCall([&] {
            return face().ImplEnumerateChildren(bstrClsid, bstrFilter, bstrOrder, bstrExtraField, nTop,
                                                bstrReserved, nReserved, pvar);
        });
    }
    HRESULT GetEntity(BSTR bstrEntityType, BSTR bstrEntityID, LONG nMode, IDispatch** ppdisp) override {
        return face().RecordCall(
            [&] { return face().ImplGetEntity(bstrEntityType, bstrEntityID, nMode, ppdisp); });
    }
    // The inner return gives the operation's HRESULT to RecordCall, and the outer one returns
    // whatever RecordCall makes of it. A hook can therefore act before and after the load, or
    // replace the result, with no change here.
    HRESULT Load(BSTR bstrEntityID, LONG nLoadFlag) override {
        return face().RecordCall([&] { return face().ImplLoad(bstrEntityID, nLoadFlag); });
    }
    HRESULT SaveChanges() override {
        return face().RecordCall([&] { return face().ImplSaveChanges(); });
    }
    HRESULT AbandonEdits() override {
        return face().RecordCall([&] { return face().ImplAbandonEdits(); });
    }
    HRESULT EnumerateSiblings(BSTR bstrFilter, BSTR bstrOrder, BSTR bstrExtraField, LONG nTop,
                              BSTR bstrReserved, LONG nReserved, VARIANT* pvar) override {
        return face().RecordCall([&] {
            return face().ImplEnumerateSiblings(bstrFilter, bstrOrder, bstrExtraField, nTop, bstrReserved,
                                                nReserved, pvar);
        });
    }
    HRESULT InitEmpty() override {
        return face().RecordCall([&] { return face().ImplInitEmpty(); });
    }
    HRESULT Delete() override {
        return face().RecordCall([&] { return face().ImplDelete(); });
    }
    HRESULT Refresh() override {
        return face().RecordCall([&] { return face().ImplRefresh(); });
    }
    // bNewId is a LONG handed on by value, so no flag conversion is involved. ppClone goes
    // straight to the operation; this member neither clears it first nor takes a reference on what
    // comes back.
    HRESULT Clone(LONG bNewId, IKVTEntity** ppClone) override {
        return face().RecordCall([&] { return face().ImplClone(bNewId, ppClone); });
    }
    HRESULT GetDatedEntity(BSTR bstrEntityType, BSTR bstrEntityID, LONG nMode, DATE dtEffectiveDate,
                           IDispatch** ppdisp) override {
        return face().RecordCall([&] {
            return face().ImplGetDatedEntity(bstrEntityType, bstrEntityID, nMode, dtEffectiveDate, ppdisp);
        });
    }
    // Differs from Load only in the effective date it hands on. A face that overrides Load alone
    // does not change this path, because it calls ImplLoadByDate directly rather than going
    // through Load.
    HRESULT LoadByDate(BSTR bstrEntityID, LONG nLoadFlag, DATE dtEffectiveDate) override {
        return face().RecordCall(
            [&] { return face().ImplLoadByDate(bstrEntityID, nLoadFlag, dtEffectiveDate); });
    }

    // ------------------------------------------------------------------------------ the rest
    HRESULT AddListener(IKVTListener* pListener) override {
        // From here on the members use Call or FlagCall instead of RecordCall. Moving a member
        // between the groups changes which hook of Face surrounds it, and so its behaviour, even
        // though the Impl call stays the same.
        return face().Call([&] { return face().ImplAddListener(pListener); });
    }
    HRESULT RemoveListener(IKVTListener* pListener) override {
        return face().Call([&] { return face().ImplRemoveListener(pListener); });
    }
    HRESULT GetSecurityInfo(BSTR bstrObjectType, LONG* bIsEmptyParent, LONG* bCanEnumerateChildren,
                            BSTR* bstrReadOnlyFields, BSTR* bstrNoAccessFields,
                            BSTR* bstrEnumerateChildFilter, LONG* nRecordSecurity) override {
        // The LONG outputs go to the operation directly, because it takes them as they are.
        // FlagCall would not fit in any case: it adapts a single flag, while this member fills
        // several outputs in one call.
        return face().Call([&] {
            return face().ImplGetSecurityInfo(bstrObjectType, bIsEmptyParent, bCanEnumerateChildren,
                                              bstrReadOnlyFields, bstrNoAccessFields,
                                              bstrEnumerateChildFilter, nRecordSecurity);
        });
    }
    // Reading the error text goes around Call, so fetching it after a failure does not itself run
    // through the hook that surrounds ordinary operations. Face must expose LastError as a CString
    // that this template can reach.
    HRESULT get_LastError(BSTR* pVal) override { return ReadErrorText(face().LastError, pVal); }
    HRESULT put_LastError(BSTR newVal) override { return WriteErrorText(face().LastError, newVal); }
    HRESULT get_LastErrorExtended(BSTR* pVal) override {
        return ReadErrorText(face().LastErrorExtended, pVal);
    }
    // As with LastError, this writes the member itself without a hook, so WriteErrorText has to do
    // its own exception handling.
    HRESULT put_LastErrorExtended(BSTR newVal) override {
        return WriteErrorText(face().LastErrorExtended, newVal);
    }
    // On Windows LONG is long, a different type from int despite the equal size, so a LONG* cannot
    // be passed where the operation wants an int*. FlagCall gives the lambda an int* to fill and
    // is responsible for getting the answer into pVal.
    HRESULT get_IsDirty(LONG* pVal) override {
        return face().FlagCall(pVal, [&](int* f) { return face().ImplGetIsDirty(f); });
    }
    // A LONG passed by value converts to the operation's parameter type by itself, so the setter
    // needs only Call where the getter needs FlagCall.
    HRESULT put_IsDirty(LONG newVal) override {
        return face().Call([&] { return face().ImplPutIsDirty(newVal); });
    }
    HRESULT get_CanSaveChanges(LONG* pVal) override {
        return face().FlagCall(pVal, [&](int* f) { return face().ImplCanSaveChanges(f); });
    }
    HRESULT get_PassesIntegretyCheck(LONG* pVal) override {
        return face().FlagCall(pVal, [&](int* f) { return face().ImplPassesIntegretyCheck(f); });
    }
    // This member and put_Parent look alike but reach different operations. Neither takes a
    // reference here, so any difference in how the parent pointer is held lies in the two Impl
    // methods; do not merge them.
    HRESULT put_ParentNoAddRef(IKVTEntity* newVal) override {
        return face().Call([&] { return face().ImplPutParentNoAddRef(newVal); });
    }
    HRESULT get_Parent(IKVTEntity** pVal) override {
        return face().Call([&] { return face().ImplGetParent(pVal); });
    }
    HRESULT put_Parent(IKVTEntity* newVal) override {
        return face().Call([&] { return face().ImplPutParent(newVal); });
    }
    // The operation takes a LONG* itself, so this getter uses Call. FlagCall is for operations
    // that answer through an int*.
    HRESULT get_Mode(LONG* pVal) override {
        return face().Call([&] { return face().ImplGetMode(pVal); });
    }
    HRESULT put_Mode(LONG newVal) override {
        return face().Call([&] { return face().ImplPutMode(newVal); });
    }
    HRESULT get_User(IKVTEntity** pVal) override {
        return face().Call([&] { return face().ImplGetUser(pVal); });
    }
    HRESULT put_User(IKVTEntity* newVal) override {
        return face().Call([&] { return face().ImplPutUser(newVal); });
    }
    HRESULT get_FieldCount(LONG* pnCount) override {
        return face().Call([&] { return face().ImplGetFieldCount(pnCount); });
    }
    HRESULT get_FieldName(LONG nField, BSTR* pVal) override {
        return face().Call([&] { return face().ImplGetFieldName(nField, pVal); });
    }
    // Passes the name on as a BSTR, unlike get_Field, because the operation itself takes a BSTR.
    // Wrapping it in FieldNameText would not match that signature.
    HRESULT get_FieldType(BSTR bstrFieldName, LONG* pFieldType) override {
        return face().Call([&] { return face().ImplGetFieldType(bstrFieldName, pFieldType); });
    }
    HRESULT get_FieldPrecision(BSTR bstrFieldName, double* pPrecision) override {
        return face().Call([&] { return face().ImplGetFieldPrecision(bstrFieldName, pPrecision); });
    }
    // FieldNameText is built inside the lambda, so the conversion runs under Call's protection,
    // and an exception from the string allocation is raised within the hook rather than before it.
    HRESULT get_Field(BSTR bstrField, BSTR* pVal) override {
        return face().Call([&] { return face().ImplGetField(FieldNameText(bstrField), pVal); });
    }
    HRESULT put_Field(BSTR bstrField, BSTR newVal) override {
        return face().Call([&] { return face().ImplPutField(FieldNameText(bstrField), newVal); });
    }
    HRESULT get_FieldV(BSTR bstrField, VARIANT* pvar) override {
        return face().Call([&] { return face().ImplGetFieldV(FieldNameText(bstrField), pvar); });
    }
    // The VARIANT arrives by value and the lambda refers to that parameter. By COM convention the
    // caller still owns its contents, so nothing is cleared here.
    HRESULT put_FieldV(BSTR bstrField, VARIANT newVal) override {
        return face().Call([&] { return face().ImplPutFieldV(FieldNameText(bstrField), newVal); });
    }
    HRESULT get_FieldDouble(BSTR bstrField, double* pVal) override {
        return face().Call([&] { return face().ImplGetFieldDouble(FieldNameText(bstrField), pVal); });
    }
    HRESULT put_FieldDouble(BSTR bstrField, double newVal) override {
        return face().Call([&] { return face().ImplPutFieldDouble(FieldNameText(bstrField), newVal); });
    }
    HRESULT get_FieldDate(BSTR bstrField, DATE* pVal) override {
        return face().Call([&] { return face().ImplGetFieldDate(FieldNameText(bstrField), pVal); });
    }
    // The operation takes a third argument that the interface has no way to supply; callers of
    // this property always get 0 for it.
    HRESULT put_FieldDate(BSTR bstrField, DATE newVal) override {
        return face().Call([&] { return face().ImplPutFieldDate(FieldNameText(bstrField), newVal, 0); });
    }
    // Two adaptations meet here: the BSTR name becomes 8-bit text and the LONG* answer goes
    // through an int*. Both last for the whole operation, since the temporary name is destroyed
    // only after ImplGetFieldBool returns.
    HRESULT get_FieldBool(BSTR bstrField, LONG* pVal) override {
        return face().FlagCall(pVal,
                               [&](int* f) { return face().ImplGetFieldBool(FieldNameText(bstrField), f); });
    }
    HRESULT put_FieldBool(BSTR bstrField, LONG newVal) override {
        return face().Call([&] { return face().ImplPutFieldBool(FieldNameText(bstrField), newVal); });
    }
    HRESULT get_FieldLong(BSTR bstrField, LONG* pVal) override {
        return face().Call([&] { return face().ImplGetFieldLong(FieldNameText(bstrField), pVal); });
    }
    HRESULT put_FieldLong(BSTR bstrField, LONG newVal) override {
        return face().Call([&] { return face().ImplPutFieldLong(FieldNameText(bstrField), newVal); });
    }
    HRESULT get_KeyFieldValue(BSTR* pVal) override {
        return face().Call([&] { return face().ImplKeyFieldValue(pVal); });
    }
    HRESULT get_KeyFieldValue2(BSTR* pVal) override {
        return face().Call([&] { return face().ImplKeyFieldValue2(pVal); });
    }
    HRESULT get_DescFieldValue(BSTR* pVal) override {
        return face().Call([&] { return face().ImplDescFieldValue(pVal); });
    }
    HRESULT get_KeyStartDate(DATE* pVal) override {
        return face().Call([&] { return face().ImplKeyStartDate(pVal); });
    }
    HRESULT get_KeyEndDate(DATE* pVal) override {
        return face().Call([&] { return face().ImplKeyEndDate(pVal); });
    }
    // checkDate is captured along with the flag pointer, so FlagCall needs to know only about the
    // output and not about further inputs.
    HRESULT get_IsActive(DATE checkDate, LONG* pVal) override {
        return face().FlagCall(pVal, [&](int* f) { return face().ImplIsActive(checkDate, f); });
    }
    HRESULT get_IdentityFieldValue(VARIANT* pVal) override {
        return face().Call([&] { return face().ImplGetIdentityFieldValue(pVal); });
    }
    HRESULT get_DSN(BSTR* pVal) override {
        return face().Call([&] { return face().ImplGetDSN(pVal); });
    }
    HRESULT get_IsLatest(LONG* pVal) override {
        return face().FlagCall(pVal, [&](int* f) { return face().ImplIsLatest(f); });
    }
    // The answer goes through FlagCall, but the name stays a BSTR, in contrast to get_IsFieldNull,
    // which converts it. The choice follows the parameter type of each operation.
    HRESULT get_IsDirtyField(BSTR bstrField, LONG* pVal) override {
        return face().FlagCall(pVal, [&](int* f) { return face().ImplGetIsDirtyField(bstrField, f); });
    }
    HRESULT AddFieldListener(BSTR bstrField, IKVTListener* pListener) override {
        return face().Call([&] { return face().ImplAddFieldListener(bstrField, pListener); });
    }
    // Both collection pointers pass through untouched: no reference is taken on pUseThisCollection
    // and ppCollection is not cleared here, unlike in get_XCollection.
    HRESULT FillFilteredCollection(BSTR bstrClsid, BSTR bstrFilter, IKVTCollection* pUseThisCollection,
                                   IKVTCollection** ppCollection) override {
        return face().Call([&] {
            return face().ImplFillFilteredCollection(bstrClsid, bstrFilter, pUseThisCollection, ppCollection);
        });
    }
    HRESULT get_IsNewObject(LONG* pVal) override {
        return face().FlagCall(pVal, [&](int* f) { return face().ImplGetIsNewObject(f); });
    }
    HRESULT ForceNewObject() override {
        return face().Call([&] { return face().ImplForceNewObject(); });
    }
    HRESULT get_FieldRights(BSTR bstrField, LONG* pVal) override {
        return face().Call([&] { return face().ImplGetFieldRights(bstrField, pVal); });
    }
    HRESULT get_RecordRights(LONG* pVal) override {
        return face().Call([&] { return face().ImplGetRecordRights(pVal); });
    }
    HRESULT get_VerbText(BSTR* pVal) override {
        return face().Call([&] { return face().ImplGetVerbText(pVal); });
    }
    HRESULT ApplyDefaults() override {
        return face().Call([&] { return face().ImplApplyDefaults(); });
    }
    HRESULT get_Attachment(VARIANT* pVal) override {
        return face().Call([&] { return face().ImplGetAttachment(pVal); });
    }
    HRESULT put_Attachment(VARIANT newVal) override {
        return face().Call([&] { return face().ImplPutAttachment(newVal); });
    }
    HRESULT DeleteAttachment() override {
        return face().Call([&] { return face().ImplDeleteAttachment(); });
    }
    HRESULT get_Application(IUnknown** pVal) override {
        return face().Call([&] { return face().ImplGetApplication(pVal); });
    }
    HRESULT put_Application(IUnknown* newVal) override {
        return face().Call([&] { return face().ImplPutApplication(newVal); });
    }
    HRESULT get_guidColumn(BSTR* pVal) override {
        return face().Call([&] { return face().ImplGetGuidColumn(pVal); });
    }
    HRESULT get_XProperty(BSTR bstrProp, IKVTEntity** ppVal) override {
        return face().Call([&] { return face().ImplGetXProperty(bstrProp, ppVal); });
    }
    HRESULT get_XProperties(BSTR bstrProp, IKVTCollection** ppVal) override {
        return face().Call([&] { return face().ImplGetXProperties(bstrProp, ppVal); });
    }
    // The children of a class under this entity, in this entity's own mode.
    HRESULT get_XCollection(BSTR bstrClassId, BSTR bstrFilter, IKVTCollection** ppCollection) override {
        // The null check runs inside the lambda so that Face's Error reports it under the same
        // hook as other failures. The cast gives the null text the type const char*, which a bare
        // nullptr would not have.
        return face().Call([&] {
            // Clearing the output before the conversions means that if one of them throws, the
            // caller sees a null collection and not a leftover pointer.
            if (!ppCollection) return face().Error(E_POINTER, static_cast<const char*>(nullptr), nullptr);
            *ppCollection = nullptr;
            // Named locals keep both texts alive through the load. The std::string temporaries end
            // with their own statements, so passing their c_str() on through a saved pointer would
            // leave it dangling.
            CString classId(vosk::BstrToAnsi(bstrClassId).c_str());
            CString filter(vosk::BstrToAnsi(bstrFilter).c_str());
            return face().ImplLoadCollection(classId, ppCollection, -1, filter.GetString());
        });
    }
    // The preset comes before Call, so it also holds when the hook returns without running the
    // lambda. A null pVal skips the preset and is still passed on to the operation.
    HRESULT canDelete(BSTR bstrROWGUID, LONG* pVal) override {
        // A base operation that fails without answering leaves -1, "unknown", for the caller.
        if (pVal) *pVal = -1;
        return face().Call([&] { return face().ImplCanDelete(bstrROWGUID, pVal); });
    }
    HRESULT get_SaveChangesSQLString(BSTR* pVal) override {
        return face().Call([&] { return face().ImplGetSaveChangesSQLString(pVal); });
    }
    HRESULT get_KeyStartDateName(BSTR* pVal) override {
        return face().Call([&] { return face().ImplGetKeyStartDateName(pVal); });
    }
    HRESULT get_KeyFieldName(BSTR* pVal) override {
        return face().Call([&] { return face().ImplGetKeyFieldName(pVal); });
    }
    HRESULT get_Key2FieldName(BSTR* pVal) override {
        return face().Call([&] { return face().ImplGetKey2FieldName(pVal); });
    }
    HRESULT FillFilteredCollectionWithSort(BSTR bstrClsid, BSTR bstrFilter, BSTR bstrSort,
                                           IKVTCollection* pUseThisCollection,
                                           IKVTCollection** ppCollection) override {
        return face().Call([&] {
            return face().ImplFillFilteredCollectionWithSort(bstrClsid, bstrFilter, bstrSort,
                                                             pUseThisCollection, ppCollection);
        });
    }
    HRESULT get_DebugDump(BSTR* pbstrDump) override {
        return face().Call([&] { return face().ImplGetDebugDump(pbstrDump); });
    }
    HRESULT get_IsFieldNull(BSTR bstrField, LONG* result) override {
        return face().FlagCall(
            result, [&](int* f) { return face().ImplGetIsFieldNull(FieldNameText(bstrField), f); });
    }

private:
    // An 8-bit copy of a field name that lives until the end of the full expression.
    struct FieldNameText {
        // Explicit, so a BSTR turns into a field name only where a caller writes FieldNameText.
        // The copy is owned by this object, and the BSTR stays with the caller.
        explicit FieldNameText(BSTR b) : text(vosk::BstrToAnsi(b)) {}
        // Lets the temporary be passed directly as a const char* argument. The pointer is valid
        // only while the object lives, so an operation that wants to keep the name must copy it.
        operator const char*() const { return text.c_str(); }
        std::string text;
    };

    // A downcast with no run-time check. It is valid only when Face is the class that really
    // derives from this instantiation; a class that names some other type as Face would get
    // undefined behaviour or a compile error.
    Face& face() { return static_cast<Face&>(*this); }

    // Hands out a newly allocated BSTR that the caller frees, as COM expects of an output string.
    // The former content of *pVal is overwritten, not freed, so it must not hold a string the
    // caller still owns.
    static HRESULT ReadErrorText(const CString& text, BSTR* pVal) {
        if (!pVal) return E_POINTER;
        *pVal = vosk::AllocBstrFromAnsi(text.GetString());
        return S_OK;
    }
    // Builds the new CString completely before assigning it, so if the conversion throws, the old
    // text is kept. The 8-bit text passes through c_str(), so it ends at the first zero character.
    static HRESULT WriteErrorText(CString& text, BSTR newVal) {
        // No hook surrounds this code, and a C++ exception must not cross a COM method boundary.
        // Whatever is thrown is therefore answered as E_OUTOFMEMORY, allocation being the expected
        // cause.
        try {
            text = CString(vosk::BstrToAnsi(newVal).c_str());
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
};
