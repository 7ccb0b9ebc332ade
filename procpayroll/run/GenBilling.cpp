#include "procpayroll/run/GenBilling.h"

#include <cstdlib>
#include <memory>

#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/errors.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/sqlformat.h"
#include "procpayroll/run/CalendarEntry.h"

using namespace vosk::procpayroll;


namespace {

_variant_t When(DATE d) { return _variant_t(d, VT_DATE); }

// The step's end at a stage that failed with a COM error: its own line, the error's description,
// Goodbye(-1).
void StageFailed(ProcessorFrame& frame, const char* text, const _com_error& e) {
    frame.Error(text);
    try {
        frame.Error(vosk::kvtmisc::AsText(e.Description()));
    } catch (const _com_error&) {
    }
    frame.Fail();
}

}  // namespace

void CGenBilling::Run(ProcessorFrame& frame) {
    frame.Start("Gen Billing");
    CString calendarId = frame.Properties().GetValue("CalendarId");
    CString co = frame.JobCo();
    IDispatch* system = frame.System();

    IDispatchPtr company;
    try {
        company = Object(system, "GetEntity", {Var("Company"), Var(co), _variant_t(LONG(0))});
        Use(company);
    } catch (const _com_error& e) {
        StageFailed(frame, "Error Loading Company", e);
        return;
    }
    if (Long(company, "IsNewObject") == 1) {
        frame.Error("Error Loading Company (does company " + co + " exist?)");
        frame.Fail();
        return;
    }

    IDispatchPtr calendar;
    try {
        calendar = FindCalendarEntry(company, calendarId);
        Use(calendar);
    } catch (const _com_error& e) {
        StageFailed(frame, "Error Loading Calendar Record (" + calendarId + ")", e);
        return;
    }

    // The block rule and the kind of run.
    LONG billingBlocked = FieldLong(calendar, "billingBlocked");
    bool adjustment = false;
    IDispatchPtr runType, options;
    try {
        runType = FindRunType(system, calendar);
    } catch (const _com_error&) {
        runType = nullptr;  // no run type: a standard run with the entry's own flag
    }
    if (runType) {
        if (FieldLong(runType, kRunTypeOverridesBlocks) != 0) billingBlocked = FieldLong(runType, "billingBlocked");
        adjustment = FieldText(runType, "kind") == "Adjustment";
        _variant_t identity = Call(runType, "IdentityFieldValue");
        identity.ChangeType(VT_BSTR);
        options = Object(system, "RunTypeBillingOptions", {identity});
    }
    if (billingBlocked == 1) {
        frame.Info("Billing is blocked for this payroll.");
        frame.End();
        return;
    }
    CString entryRunType = FieldText(calendar, kCalendarRunType);

    // A payroll an earlier run billed keeps its one invoice: a run after a failure finishes that
    // invoice (figures, save, ledger) where it is not in the ledger yet, and makes no second one.
    CString entryId = FieldText(calendar, kCalendarId);
    CString earlierGuid;
    bool earlierPosted = false;
    try {
        auto manager = frame.OpenDatabase();
        CKVTDatabase* db = manager->GetDatabase();
        std::vector<CString> found =
            FirstColumn(db, "SELECT CONVERT(varchar(40), invoiceguid) FROM SInvoices WHERE co = '" + SqlEscape(co) +
                                "' AND calendarId = '" + SqlEscape(entryId) + "' ORDER BY number");
        if (!found.empty()) {
            earlierGuid = found.front();
            earlierPosted = !FirstColumn(db, "SELECT 1 FROM SBGLEntry g INNER JOIN SInvoices i ON g.Trans = i.text2 "
                                             "WHERE g.entryType = 'Invoice' AND i.invoiceguid = '" +
                                                 SqlEscape(earlierGuid) + "'")
                                 .empty();
        }
        manager->Close();
    } catch (CDBException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error("Cannot read the invoices of " + entryId + ": " + text);
        frame.Fail();
        return;
    }
    if (!earlierGuid.IsEmpty()) {
        IDispatchPtr earlier;
        try {
            earlier = Object(system, "GetEntity", {Var("VoskSystem.SInvoice"), Var(earlierGuid), _variant_t(LONG(0))});
            Use(earlier);
        } catch (const _com_error& e) {
            StageFailed(frame, "Error Loading Invoice", e);
            return;
        }
        CString number = FieldText(earlier, "number");
        if (earlierPosted) {
            frame.Info("The payroll is billed already: invoice " + number + ".");
        } else {
            frame.Info("Finishing invoice " + number + " of an earlier run of this payroll.");
            FinishInvoice(frame, system, earlier);
        }
        frame.End();
        return;
    }

    // A payroll that paid nobody (closed with no pay entries) is not billed, with a warning,
    // unless the company's billing says a payroll with no pay is billed (billZeroPayroll).
    CString paychecks;
    try {
        auto manager = frame.OpenDatabase();
        std::vector<CString> counted = FirstColumn(manager->GetDatabase(),
                                                   "SELECT COUNT(*) FROM EPayHist WHERE co = '" + SqlEscape(co) +
                                                       "' AND CALENDARID = '" + SqlEscape(entryId) + "'");
        paychecks = counted.empty() ? CString("0") : counted.front();
        manager->Close();
    } catch (CDBException* e) {
        CString text = GetErrorStringFromException(e);
        e->Delete();
        frame.Error("Cannot count the paychecks of " + entryId + ": " + text);
        frame.Fail();
        return;
    }
    if (paychecks == "0") {
        LONG billZero = 0;
        try {
            billZero = FieldLong(Use(Object(company, "BillingInfo")), "billZeroPayroll");
        } catch (const _com_error&) {
            billZero = 0;  // no billing information, or a database without the setting
        }
        if (billZero == 0) {
            frame.Warning("Payroll " + entryId +
                          " has no paychecks: it is not billed (the company's billing does not bill a payroll "
                          "with no pay)");
            frame.End();
            return;
        }
        frame.Warning("Payroll " + entryId +
                      " has no paychecks: it is billed, as the company's billing bills a payroll with no pay");
    }

    // The invoice.
    CString invoiceGuid;
    try {
        invoiceGuid = Text(system, "CreateInvoice",
                           {Var(co), When(TODAY().m_dt), _variant_t(FieldLong(calendar, "processNumber"))});
    } catch (const _com_error& e) {
        CString text;
        text.Format("Could not create a new invoice for Company Code '%s'\nHResult = %X\nLastError = %s\nLastErrorExt = %s",
                    static_cast<const char*>(co), static_cast<unsigned>(e.Error()),
                    static_cast<const char*>(Text(system, "LastError")),
                    static_cast<const char*>(Text(system, "LastErrorExtended")));
        frame.Error(text);
        frame.Fail();
        return;
    }
    if (invoiceGuid.IsEmpty()) {
        frame.Error("Cannot Create Invoice (GUID string is empty).");
        frame.Fail();
        return;
    }
    IDispatchPtr invoice;
    try {
        invoice = Object(system, "GetEntity", {Var("VoskSystem.SInvoice"), Var(invoiceGuid), _variant_t(LONG(0))});
        Use(invoice);
    } catch (const _com_error& e) {
        StageFailed(frame, "Error Loading Invoice", e);
        return;
    }
    if (Long(invoice, "IsNewObject") == 1) {
        frame.Error("Error Loading Invoice (doesn't exist\?\?\?)");
        frame.Fail();
        return;
    }
    frame.Info("Successfully Created Invoice, invoiceGuid = " + invoiceGuid);

    IDispatchPtr billingInfo, products;
    try {
        billingInfo = Object(company, "BillingInfo");
    } catch (const _com_error& e) {
        StageFailed(frame, "Error Loading Company Billing Information", e);
        return;
    }
    try {
        products = Object(Use(billingInfo), "Products");
        Use(products);
    } catch (const _com_error& e) {
        StageFailed(frame, "Error Loading Billing Detail.  Please verify that billing products are setup correctly.", e);
        return;
    }

    DATE checkDate = FieldDate(calendar, kCalendarCheckDate);
    DATE periodBegin = FieldDate(calendar, "periodBegin");
    DATE periodEnd = FieldDate(calendar, "periodEnd");
    LONG count = Long(products, "Count");
    for (LONG i = 0; i < count; ++i) {
        try {
            bool include = true;
            IDispatchPtr product = Object(products, "ItemByIx", {_variant_t(i)});
            IDispatchPtr definition = Object(Use(product), "Definition");
            IDispatchPtr option;
            CString productName = FieldText(product, "productName");
            if (definition && Long(definition, "IsNewObject") == 0) {
                CString prefix = "Billing Product " + productName + " is being skipped because ";
                if (FieldLong(definition, "excludeOnAdjustment") != 0 && adjustment) {
                    include = false;
                    frame.Info(prefix + "it is marked to exclude on Adjustment runs.");
                }
                if (FieldLong(definition, "excludeOnStandard") != 0 && !adjustment) {
                    include = false;
                    frame.Info(prefix + "it is marked to exclude on Standard runs.");
                }
                CString productRunType = FieldText(definition, "runType");
                if (!productRunType.IsEmpty() && productRunType != entryRunType) {
                    include = false;
                    frame.Info(prefix + "it is not the " + productRunType + " payroll type.");
                }
                CString optionKey = FieldText(definition, "optionKey");
                if (!optionKey.IsEmpty() && options && Long(options, "Count") > 0) {
                    try {
                        option = Object(options, "ItemByKey", {Var(optionKey)});
                    } catch (const _com_error&) {
                        option = nullptr;
                        frame.Info("Could not find Payroll Run Type Billing Option for " + optionKey +
                                   ". No overrides will be done.");
                    }
                }
            } else {
                definition = nullptr;
            }
            if (!include) continue;
            if (Long(product, "IsDue", {When(checkDate), When(periodBegin), When(periodEnd)}) != 1) continue;
            ApplyProduct(system, company, calendar, product, invoice, runType, option, definition, frame);
            try {
                if (FieldLong(product, "blocked") == 0) {
                    SetField(product, "lastBilled", When(checkDate));
                    Call(product, "SaveChanges");
                }
            } catch (const _com_error&) {
                frame.Warning("Failed to update last date on product " + productName);
            }
        } catch (const _com_error&) {
            frame.Warning("Warning: One or more products may not have been applied to invoice!");
        }
    }

    try {
        for (int n = 1; n <= 7; ++n) {
            CString name;
            name.Format("line%d", n);
            SetField(invoice, name, Var(FieldText(billingInfo, name)));
        }
        SetField(invoice, "value1", _variant_t(FieldDouble(billingInfo, "value1")));
        SetField(invoice, "value2", _variant_t(FieldDouble(billingInfo, "value2")));
        double percentOrAmount = FieldDouble(billingInfo, "percentOrAmount");
        if (FieldText(billingInfo, "percentSwitch") == "%")
            SetField(invoice, "percentValue", _variant_t(percentOrAmount));
        else
            SetField(invoice, "flatValue", _variant_t(percentOrAmount));
        SetField(invoice, "codeValue", _variant_t(FieldDouble(billingInfo, "codeValue")));
        CString code = FieldText(billingInfo, "code");
        if (!code.IsEmpty()) {
            try {
                IDispatchPtr codes = Object(system, "BillingCodes");
                IDispatchPtr billingCode = Object(Use(codes), "ItemByKey", {Var(code)});
                SetField(invoice, "codeValue", _variant_t(FieldDouble(Use(billingCode), "value")));
            } catch (const _com_error&) {
                // An unknown billing code leaves the company's own value.
            }
        }
        SetField(invoice, "calendarId", Var(FieldText(calendar, kCalendarId)));
        Call(invoice, "SaveChanges");
    } catch (const _com_error& e) {
        StageFailed(frame, "Cannot save invoice information.", e);
        return;
    }
    FinishInvoice(frame, system, invoice);
    frame.End();
}

// The end of an invoice whose lines are in: its figures, its save and its entry in the general
// ledger. An earlier run that stopped part-way is finished by the same steps.
void CGenBilling::FinishInvoice(ProcessorFrame& frame, IDispatch* system, IDispatch* invoice) {
    try {
        Call(invoice, "Calculate");
    } catch (const _com_error& e) {
        StageFailed(frame, "Cannot calculate invoice.", e);
        return;
    }
    try {
        Call(invoice, "SaveChanges");
        try {
            IDispatchPtr ledger = Object(system, "GeneralLedger");
            Call(Use(ledger), "PostInvoice",
                 {Var(FieldText(invoice, "text2")), Var(FieldText(invoice, "text1")),
                  Var(FieldText(invoice, "calendarId")), _variant_t(FieldLong(invoice, "number")),
                  _variant_t(FieldDouble(invoice, "amount")), _variant_t(FieldDouble(invoice, "amount2")), Var("")});
        } catch (const _com_error&) {
            frame.Error("Cannot add invoice to general ledger!");
        }
    } catch (const _com_error& e) {
        StageFailed(frame, "Cannot save calculated invoice.", e);
        return;
    }
}

HRESULT CGenBilling::ApplyProduct(IDispatch* system, IDispatch* company, IDispatch* calendar, IDispatch* product,
                                  IDispatch* invoice, IDispatch*, IDispatch* option, IDispatch* definition,
                                  ProcessorFrame& frame) {
    BillingLineInput in;
    in.price = FieldDouble(product, "price");
    in.rate = FieldDouble(product, "rate");
    in.quantity = FieldDouble(product, "quantity");
    CString overrideKind;
    if (option) {
        overrideKind = FieldText(option, "overrideKind");
        in.option = OverrideOf(FieldLong(option, "blocked"), overrideKind, FieldDouble(option, "overrideValue"));
        if (in.option.blocked) frame.Item("Billing item is blocked due to Payroll Run Type Billing Options.");
    }
    in.blocked = in.option.blocked;
    LONG productBlocked = FieldLong(product, "blocked");
    if (productBlocked != 0) {
        if (!in.blocked) frame.Item("Billing item is blocked.");
        in.blocked = true;
    }
    in.productBlocked = productBlocked == 1;
    CString productName = FieldText(product, "productName");
    LONG lineFlag = 1;
    if (!in.blocked) {
        if (definition) {
            frame.Info("Found product " + productName);
            if (option && !in.option.blocked && !overrideKind.IsEmpty())
                frame.Info("Overriding the billing of this product: " + overrideKind);
            lineFlag = FieldLong(definition, "lineFlag");
            if (in.quantity == 0) {
                double defaultQuantity = FieldDouble(definition, "defaultQuantity");
                if (defaultQuantity != 0)
                    in.quantity = defaultQuantity;
                else if (!FieldText(definition, "quantitySql").IsEmpty())
                    in.quantity = QuantityFromSql(company, calendar, definition, frame);
            }
        }
        if (!in.option.fixed && in.quantity != 0) {
            CString table = FieldText(product, "billingTable");
            frame.Info("Billing Table: " + table);
            if (!table.IsEmpty()) {
                frame.Info("Loaded.");
                try {
                    IDispatchPtr tables = Object(system, "BillingTables");
                    IDispatchPtr found = Object(Use(tables), "ItemByKey", {Var(table)});
                    frame.Info("Loaded Billing Table");
                    IDispatchPtr row = Object(Use(found), "RowFor", {_variant_t(in.quantity)});
                    frame.Info("Loaded Billing Table Detail");
                    in.startCount = FieldLong(Use(row), "startCount");
                    in.tierBasePrice = FieldDouble(row, "basePrice");
                    in.tierRate = FieldDouble(row, "rate");
                    in.tierExtraRate = FieldDouble(row, "extraRate");
                    in.factor = FieldDouble(product, "tableFactor");
                    in.tierFound = true;
                } catch (const _com_error&) {
                    frame.Warning("Warning: Cannot load billing table and/or detail entry!");
                }
            }
        }
    }
    in.discountType = FieldText(product, "discountType");
    in.discount = FieldDouble(product, "discount");
    in.minimum = FieldDouble(product, "minimum");
    in.maximum = FieldDouble(product, "maximum");
    BillingLine priced = PriceBillingLine(in);

    IDispatchPtr line;
    try {
        IDispatchPtr lines = Object(invoice, "Lines");
        line = Object(Use(lines), "NewItem");
        Use(line);
    } catch (const _com_error&) {
        frame.Warning("Warning: Cannot add invoice detail item");
        return S_OK;
    }
    try {
        SetField(line, "productName", Var(productName));
        SetField(line, "lineFlag", _variant_t(lineFlag));
        SetField(line, "quantity", _variant_t(priced.quantity));
        SetField(line, "price", _variant_t(priced.price));
        SetField(line, "count", _variant_t(priced.count));
        SetField(line, "rate", _variant_t(priced.rate));
        SetField(line, "total", _variant_t(priced.total));
        bool blockedMark = productBlocked == 1;
        CString description = FieldText(product, "description");
        SetField(line, "description", Var(blockedMark ? description + "(Blocked)" : description));
        SetField(line, "text2", Var(blockedMark ? CString() : FieldText(product, "text2")));
        SetField(line, "billingTable", Var(FieldText(product, "billingTable")));
        SetField(line, "minimum", _variant_t(blockedMark ? 0.0 : in.minimum));
        SetField(line, "maximum", _variant_t(blockedMark ? 0.0 : in.maximum));
        SetField(line, "discountType", Var(blockedMark ? CString() : in.discountType));
        SetField(line, "discount", _variant_t(blockedMark ? 0.0 : in.discount));
        SetField(line, "tableFactor", _variant_t(blockedMark ? 0.0 : FieldDouble(product, "tableFactor")));
        SetField(line, "overridden", _variant_t(LONG(in.option.overridden ? 1 : 0)));
        Call(line, "SaveChanges");
    } catch (const _com_error&) {
        frame.Warning("Warning: Could not save invoice detail record");
    }
    return S_OK;
}

// The product definition's quantity query is SQL by design: the service bureau writes it in the
// system's billing set-up, and only the payroll's values (quoted) are put into it here.
double CGenBilling::QuantityFromSql(IDispatch* company, IDispatch* calendar, IDispatch* definition,
                                    ProcessorFrame& frame) {
    CString sql = FieldText(definition, "quantitySql");
    CMap<CString, const char*, CString, const char*> tokens(10);
    QuantityTokens(FieldDate(calendar, kCalendarCheckDate), FieldLong(calendar, "processNumber"),
                   FieldText(calendar, kCalendarId), FieldText(company, "co"), tokens);
    ReplaceParams(sql, tokens);
    double quantity = 0;
    try {
        auto manager = frame.OpenDatabase();
        CKVTRecordset rs(manager->GetDatabase());
        rs.Open(sql);
        if (!rs.IsBOF() && !rs.IsEOF() && rs.GetODBCFieldCount() > 0) {
            try {
                CODBCFieldInfo info;
                rs.GetODBCFieldInfo(static_cast<short>(0), info);
                if (info.m_strName.IsEmpty() || info.m_strName.CompareNoCase("itemcount") == 0) {
                    CString value;
                    rs.GetFieldValue(static_cast<short>(0), value);
                    quantity = std::atof(value);
                }
            } catch (CDBException* e) {
                // An unreadable first column: the number of rows counts.
                e->Delete();
                while (!rs.IsEOF()) rs.MoveNext();
                LONG rows = rs.GetRecordCount();
                if (rows != 1) {
                    quantity = rows;
                } else {
                    rs.MoveFirst();
                    quantity = 1;
                    if (rs.GetODBCFieldCount() == 1) {
                        try {
                            CString value;
                            rs.GetFieldValue(static_cast<short>(0), value);
                            quantity = std::atof(value);
                        } catch (CDBException* again) {
                            again->Delete();
                            quantity = 1;
                        }
                    }
                }
            }
        }
        rs.Close();
    } catch (CDBException* e) {
        e->Delete();
        frame.Warning("Warning: The SQL for product " + FieldText(definition, "name") + " is invalid!");
        frame.Warning("SQL for the product follows:");
        frame.Warning(sql);
        quantity = 0;
    }
    return quantity;
}

VOSK_OBJECT_ROW(CLSID_GenBilling, CGenBilling);
