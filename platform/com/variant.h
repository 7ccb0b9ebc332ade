// VARIANT: initialising, clearing, copying and converting automation values.
//
// Conversions follow OLE Automation's rules in the en-US locale (the LCID arguments are accepted
// and ignored): texts read and write numbers, dates and booleans as a US user types them; a value
// too large for the target gives DISP_E_OVERFLOW, a text that is no value of the target type
// DISP_E_TYPEMISMATCH; reals become integers rounding half to even.
#pragma once

#include "platform/com/datetime.h"
#include "platform/com/types.h"

// Flags of VariantChangeType(Ex).
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;  // do not read an object's default property
constexpr USHORT VARIANT_ALPHABOOL = 0x02;    // booleans become "True"/"False", not "-1"/"0"
constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
constexpr USHORT VARIANT_CALENDAR_HIJRI = 0x08;
constexpr USHORT VARIANT_LOCALBOOL = 0x10;  // booleans become the locale's words ("True"/"False")

// Flags of the Var*From* functions.
constexpr ULONG VAR_VALIDDATE = 0x00000004;
constexpr ULONG VAR_CALENDAR_HIJRI = 0x00000008;
constexpr ULONG VAR_LOCALBOOL = 0x00000010;
constexpr ULONG VAR_FORMAT_NOSUBSTITUTE = 0x00000020;
constexpr ULONG VAR_FOURDIGITYEARS = 0x00000040;
constexpr ULONG LOCALE_NOUSEROVERRIDE = 0x80000000;

constexpr LCID LANG_EN_US = 0x0409;

void VariantInit(VARIANT* pvarg);
// Frees what the variant owns (text, reference, array) and leaves it VT_EMPTY. By-reference
// variants own nothing. DISP_E_BADVARTYPE for a type a variant cannot hold.
HRESULT VariantClear(VARIANT* pvarg);
// Clears pvargDest, then copies pvargSrc into it: texts and arrays are duplicated, interfaces
// AddRef'ed, by-reference variants copied as references.
HRESULT VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc);
// As VariantCopy, but a by-reference source is copied as the value it points at.
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANT* pvargSrc);
// Converts pvarSrc (dereferenced first when by reference) to type vt into pvargDest, which may be
// the same variant. On failure the destination is left as it was.
HRESULT VariantChangeType(VARIANT* pvargDest, const VARIANT* pvarSrc, USHORT wFlags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* pvargDest, const VARIANT* pvarSrc, LCID lcid, USHORT wFlags, VARTYPE vt);

// Single conversions with the same rules.
HRESULT VarBstrFromI4(LONG lIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromI8(LONGLONG llIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromR8(DOUBLE dblIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromCy(CY cyIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromDate(DATE dateIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromBool(VARIANT_BOOL boolIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarI2FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, SHORT* psOut);
HRESULT VarI4FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, LONG* plOut);
HRESULT VarI8FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, LONGLONG* pi64Out);
HRESULT VarR8FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DOUBLE* pdblOut);
HRESULT VarCyFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, CY* pcyOut);
HRESULT VarDateFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DATE* pdateOut);
HRESULT VarBoolFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, VARIANT_BOOL* pboolOut);
HRESULT VarI4FromR8(DOUBLE dblIn, LONG* plOut);
HRESULT VarI2FromR8(DOUBLE dblIn, SHORT* psOut);
HRESULT VarCyFromR8(DOUBLE dblIn, CY* pcyOut);
HRESULT VarR8FromCy(CY cyIn, DOUBLE* pdblOut);
// Rounds to cDecimals places, half to even (as VBScript's Round does).
HRESULT VarR8Round(DOUBLE dblIn, int cDecimals, DOUBLE* pdblOut);
