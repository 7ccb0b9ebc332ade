// CEPaycheckDetail: a detail line of a paycheck (table "EPayHistDetail"; the mode selects the
// entry, pre-calculation and manual twins).
//
// Its stored fields are the column properties generated from IKVTEPaycheckDetail. The line adds the
// kind letters of TransType as flags, the memo rule (by letter, else by the company code's type,
// remembered for the line's det and detCode), its company code record, two computed fields after
// the stored ones ("detAndCode" and "description") and the checks before a save.
#pragma once

#include <cstdint>

#include "employee/paycheck/PaycheckLines.h"
#include "employee/paycheck/PaycheckLinks.h"
#include "employee/runtime/ChangeCounted.h"
#include "employee/runtime/EntityImpl.h"
#include "employee/runtime/resource.h"
#include "platform/mfc/cstring.h"

namespace vosk::voskole {
class FieldSite;
}

class CEPaycheckDetail : public CChangeCounted<KVT_ENTITY_BASE(CEPaycheckDetail, EPaycheckDetail)> {
public:
    KVT_ENTITY_CLASS(CEPaycheckDetail, IKVTEPaycheckDetail, IDR_EPaycheckDetail)

    CEPaycheckDetail();

    // The mode chooses the table: 0 "EPayHistDetail", 1 "EPayEntryDetail", 2 "EPayPrecalcDetail",
    // 3 "EPayManualDetail"; a change of table makes the line new. Any other mode is E_INVALIDARG.
    HRESULT ImplPutMode(LONG mode) override;

    // The two computed fields follow the stored ones.
    HRESULT ImplGetFieldCount(LONG* pnCount) override;
    HRESULT ImplGetFieldName(LONG nField, BSTR* pVal) override;
    HRESULT ImplGetFieldType(BSTR bstrFieldName, LONG* pFieldType) override;
    HRESULT ImplGetFieldPrecision(BSTR bstrFieldName, double* pPrecision) override;
    HRESULT ImplGetFieldV(const char* name, VARIANT* pvar) override;
    HRESULT ImplPutFieldV(const char* name, VARIANT newVal) override;
    HRESULT ImplCanSaveChanges(int* pVal) override;

    // Kind letters of TransType: a get answers 1 for its letter; a put of a value other than 0
    // writes the letter, 0 changes nothing.
    HRESULT get_IsDropped(LONG* pVal) override { return GetLetter("X", pVal); }
    HRESULT put_IsDropped(LONG v) override { return PutLetter("X", v); }
    // A line the calculation made keeps that fact apart from its letter: an employer tax line
    // takes the employer letter "R" over the calculated "C", and is still one the calculation
    // made (its tax is posted again when the taxes are worked out again). So IsCalculated answers
    // 1 for "C", and for "R" on a line marked calculated by this object. The mark is the object's
    // own, not stored: a line read back from the tables answers by its letter alone.
    HRESULT get_IsCalculated(LONG* pVal) override;
    HRESULT put_IsCalculated(LONG v) override;
    HRESULT get_IsEmployer(LONG* pVal) override { return GetLetter("R", pVal); }
    HRESULT put_IsEmployer(LONG v) override { return PutLetter("R", v); }
    HRESULT get_IsMatching(LONG* pVal) override { return GetLetter("Z", pVal); }
    HRESULT put_IsMatching(LONG v) override { return PutLetter("Z", v); }
    HRESULT get_IsTimeImportData(LONG* pVal) override { return GetLetter("T", pVal); }
    HRESULT put_IsTimeImportData(LONG v) override { return PutLetter("T", v); }
    HRESULT get_IsMemo(LONG* pVal) override;
    HRESULT put_IsMemo(LONG v) override;

    // The stored columns the calculation writes most (some ninety writes a paycheck) are written
    // straight to the stored value through a field site: no VARIANT and no look-up of the name,
    // with the same value, dirty mark and figure count as the column property's write through
    // ImplPutFieldV. A column the class keeps as another kind goes through ImplPutFieldV.
    HRESULT put_TransType(BSTR v) override;
    HRESULT put_Trans(BSTR v) override;
    HRESULT put_Comment(BSTR v) override;
    HRESULT put_account(BSTR v) override;
    HRESULT put_agency(BSTR v) override;
    HRESULT put_rateCode(BSTR v) override;
    HRESULT put_jobCode(BSTR v) override;
    HRESULT put_cc1(BSTR v) override;
    HRESULT put_cc2(BSTR v) override;
    HRESULT put_cc3(BSTR v) override;
    HRESULT put_cc4(BSTR v) override;
    HRESULT put_cc5(BSTR v) override;
    HRESULT put_tcode1(BSTR v) override;
    HRESULT put_tcode2(BSTR v) override;
    HRESULT put_tcode3(BSTR v) override;
    HRESULT put_tcode4(BSTR v) override;
    HRESULT put_amount(double v) override;
    HRESULT put_hours(double v) override;
    HRESULT put_rate(double v) override;
    // 1 for a deduction line whose code begins "PPD".
    HRESULT get_IsDirDep(LONG* pVal) override;
    // The company code record of the line: S_FALSE and null when there is none.
    HRESULT get_CDETRec(IDispatch** pVal) override;

    // The line's own interface; the paycheck it belongs to (null when its parent is none); the
    // company among its parents (null when there is none).
    _com_ptr_t<IKVTEPaycheckDetail> GetDetailPtr();
    _com_ptr_t<IKVTEPaycheck> GetPaycheck();
    vosk::paycheck::EntityPtr GetCompany();
    // While one stands on this thread, GetCompany of a line whose parent is `parent` answers
    // `company` (the company on the chain from `parent`) without walking the chain again. A
    // paycheck's collection sets one up while it checks its lines for one save: every line has
    // the paycheck as parent, and the checks write only the lines' own fields, so the chain from
    // the paycheck to its company stays as it was found. A line with any other parent walks its
    // own chain. The objects are not held: the caller's chain keeps them alive meanwhile.
    class CompanyOfBatch {
    public:
        CompanyOfBatch(IKVTEntity* parent, IKVTEntity* company);
        ~CompanyOfBatch();
        CompanyOfBatch(const CompanyOfBatch&) = delete;
        CompanyOfBatch& operator=(const CompanyOfBatch&) = delete;

    private:
        friend class CEPaycheckDetail;
        IKVTEntity* parent_;
        IKVTEntity* company_;
        CompanyOfBatch* outer_;
    };
    // Neither dropped, nor memo, nor the employer's: what get_IsDropped, get_IsMemo and
    // get_IsEmployer answer together, with the kind letter read once. Raises _com_error.
    bool IsPaid();
    // The line's figures for the paycheck's sums, each field read once. Raises _com_error.
    void ReadFigures(vosk::paycheck::lines::Figures& figures);

    // The line's number (subTrans), as get_FieldLong("subTrans") answers it, without the name's
    // conversion from text.
    // The line's number within its check, read and written straight at the stored value (its
    // collection reads every line's number for each line added); as ImplGetFieldLong and a write
    // of the number by name answer.
    HRESULT GetSubTrans(LONG* pVal);
    HRESULT PutSubTrans(LONG v);

    // A new line's kind, code, hours, amount and identity, written in that order as their
    // properties write them, without a BSTR or VARIANT for each. S_FALSE, with nothing written,
    // where the properties would do more (a memo line's change of code marks it edited) or a column
    // keeps another kind of value: the caller then writes them through the properties.
    HRESULT StartLine(const char* det, const char* detCode, double hours, double amount, const char* identity);
    // A calculated line's mark, rate and comment (8-bit text), written in that order as
    // put_IsCalculated(1), put_rate and put_Comment write them, in one call; `employer`: the line
    // is an employer's tax, and its letter is then the employer's, as put_IsEmployer(1) after
    // those writes leaves it. S_FALSE, with nothing written, where a column keeps another kind of
    // value: the caller then writes them through the properties.
    HRESULT MarkCalculated(double rate, const char* comment, bool employer = false);

    // A number that names this line object for the life of the process (no other line object is
    // ever given it), so that a paycheck can tell its lines apart from lines made later.
    std::uint64_t Serial() const { return m_nSerial; }
    // A count that moves on at every change of any line's figures or memo answer: a write of a
    // field the figures read (TransType, det, detCode, detAndCode, amount, hours; every put,
    // typed or not, comes through ImplPutFieldV), a load, refresh or abandoning of edits, an
    // empty start, a change of mode or parent, and a memo mark. While it stands still, every
    // line answers its figures as it did when the count was read.
    static std::uint64_t Changes();
    // The value Changes() took at the line's own last change: while it stands, the line answers
    // its figures as it did. 0 while the line keeps no memo answer (it would look its code up
    // again): such a line is always read afresh.
    std::uint64_t FigureStamp() const { return m_bInternalState ? m_nFigureStamp : 0; }
    // A value the line takes afresh (one never given before to any line) whenever it may come to
    // hold another number (subTrans): a write of the number (by name or PutSubTrans), a load,
    // refresh or abandoning of edits, an empty start, a change of mode or parent. While it stands,
    // the line keeps its number.
    std::uint64_t NumberStamp() const { return m_nNumberStamp; }

protected:
    void ValuesChanging() override {
        Changed();
        NumberChanging();
    }

private:
    // Moves Changes() on and stamps this line with the new value.
    void Changed();
    // Gives the line a new NumberStamp().
    void NumberChanging();
    HRESULT GetLetter(const char* letter, LONG* pVal);
    // The typed writes above: `figure` for a column the line's figures read (moves the count).
    HRESULT PutStoredText(const vosk::voskole::FieldSite& site, BSTR v, bool figure);
    HRESULT PutStoredNumber(const vosk::voskole::FieldSite& site, double v, bool figure);
    HRESULT PutLetter(const char* letter, LONG v);
    // The company code record (S_FALSE with null when none); raises lookup failures.
    HRESULT FindCodeRecord(vosk::paycheck::EntityPtr& record);
    // The same for the line's det and detCode already read; `missingIsNone`: an earning or
    // deduction code the company's list does not hold answers S_FALSE instead of raising.
    HRESULT FindCodeRecord(vosk::paycheck::EntityPtr& record, const CString& det, const CString& code,
                           bool missingIsNone = false);
    // Whether the company code record for the line's det and detCode (already read) has a type
    // containing "Memo"; 0 on any failure.
    LONG MemoByCode(const CString& det, const CString& code);
    // get_IsMemo's answer for the line's kind letter `kind`; raises.
    LONG MemoOfKind(const CString& kind);
    // The same with the line's det and detCode already read.
    LONG MemoOfKind(const CString& kind, const CString& det, const CString& code);

    // The memo cache: the det and detCode the memo answer was last worked out for.
    CString m_strMemoDet;
    CString m_strMemoDetCode;
    LONG m_nMemo = 0;
    bool m_bMadeByCalculation = false;  // put_IsCalculated(nonzero) was called on this object
    const std::uint64_t m_nSerial;
    std::uint64_t m_nFigureStamp = 0;
    std::uint64_t m_nNumberStamp = 0;
};
