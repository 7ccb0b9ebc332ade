-- The rest of a paycheck's stored fields, on all four paycheck tables and their detail twins,
-- which keep one shape so that a paycheck and its lines move between them unchanged: the pay
-- period, tax and cost-centre defaults, the check's pay type and what its check attribute copied
-- (blocks, memos, overrides), the summary figures a commit fills, and the stored IsNocalc and
-- IsManual marks of entry checks. A detail line gains its rate code, taxes, period, labor fields,
-- bank and agency fields and comment. Flags are 0 unless set.


ALTER TABLE dbo.EPayHist ADD beginDate datetime NULL
GO
ALTER TABLE dbo.EPayHist ADD endDate datetime NULL
GO
ALTER TABLE dbo.EPayHist ADD tcode1 varchar(10) NULL
GO
ALTER TABLE dbo.EPayHist ADD tcode2 varchar(10) NULL
GO
ALTER TABLE dbo.EPayHist ADD tcode3 varchar(10) NULL
GO
ALTER TABLE dbo.EPayHist ADD tcode4 varchar(10) NULL
GO
ALTER TABLE dbo.EPayHist ADD cc1 varchar(20) NULL
GO
ALTER TABLE dbo.EPayHist ADD cc2 varchar(20) NULL
GO
ALTER TABLE dbo.EPayHist ADD cc3 varchar(20) NULL
GO
ALTER TABLE dbo.EPayHist ADD cc4 varchar(20) NULL
GO
ALTER TABLE dbo.EPayHist ADD cc5 varchar(20) NULL
GO
ALTER TABLE dbo.EPayHist ADD jobCode varchar(20) NULL
GO
ALTER TABLE dbo.EPayHist ADD voucherNumber int NULL
GO
ALTER TABLE dbo.EPayHist ADD documentNumber int NULL
GO
ALTER TABLE dbo.EPayHist ADD checkAttributes varchar(20) NULL
GO
ALTER TABLE dbo.EPayHist ADD dirDepAmount money NULL
GO
ALTER TABLE dbo.EPayHist ADD netCheck money NULL
GO
ALTER TABLE dbo.EPayHist ADD accountId varchar(40) NULL
GO
ALTER TABLE dbo.EPayHist ADD dirDepAccountId varchar(40) NULL
GO
ALTER TABLE dbo.EPayHist ADD specialCheck int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayHist ADD taxFrequency varchar(10) NULL
GO
ALTER TABLE dbo.EPayHist ADD deductionMultiplier int NULL
GO
ALTER TABLE dbo.EPayHist ADD dedBlocks varchar(255) NULL
GO
ALTER TABLE dbo.EPayHist ADD earnBlocks varchar(255) NULL
GO
ALTER TABLE dbo.EPayHist ADD taxBlocks varchar(255) NULL
GO
ALTER TABLE dbo.EPayHist ADD dirDepBlocked int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayHist ADD accrualsBlocked int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayHist ADD distributionsBlocked int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayHist ADD checkstubMemo varchar(255) NULL
GO
ALTER TABLE dbo.EPayHist ADD userMemo varchar(255) NULL
GO
ALTER TABLE dbo.EPayHist ADD useOverrideOptions int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayHist ADD cleared int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayHist ADD hours float NULL
GO
ALTER TABLE dbo.EPayHist ADD regHours float NULL
GO
ALTER TABLE dbo.EPayHist ADD autoPay int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayHist ADD otHours float NULL
GO
ALTER TABLE dbo.EPayHist ADD regDollars money NULL
GO
ALTER TABLE dbo.EPayHist ADD otDollars money NULL
GO
ALTER TABLE dbo.EPayHist ADD wcc varchar(10) NULL
GO
ALTER TABLE dbo.EPayHist ADD dirDepBlocks varchar(255) NULL
GO
ALTER TABLE dbo.EPayHist ADD ovFITWPercent float NULL
GO
ALTER TABLE dbo.EPayHist ADD ovSITWPercent float NULL
GO
ALTER TABLE dbo.EPayHist ADD lastChange datetime NULL
GO
ALTER TABLE dbo.EPayHist ADD inytd int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayHist ADD ww float NULL
GO
ALTER TABLE dbo.EPayHist ADD wwType int NULL
GO
ALTER TABLE dbo.EPayHist ADD blockInsurance int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayHist ADD printedCheckDate datetime NULL
GO
ALTER TABLE dbo.EPayHist ADD RROP1 float NULL
GO
ALTER TABLE dbo.EPayHist ADD RROP2 float NULL
GO
ALTER TABLE dbo.EPayHist ADD blockAdditionalTax int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayHist ADD IsNocalc int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayHist ADD IsManual int NOT NULL DEFAULT 0
GO

ALTER TABLE dbo.EPayEntry ADD beginDate datetime NULL
GO
ALTER TABLE dbo.EPayEntry ADD endDate datetime NULL
GO
ALTER TABLE dbo.EPayEntry ADD tcode1 varchar(10) NULL
GO
ALTER TABLE dbo.EPayEntry ADD tcode2 varchar(10) NULL
GO
ALTER TABLE dbo.EPayEntry ADD tcode3 varchar(10) NULL
GO
ALTER TABLE dbo.EPayEntry ADD tcode4 varchar(10) NULL
GO
ALTER TABLE dbo.EPayEntry ADD cc1 varchar(20) NULL
GO
ALTER TABLE dbo.EPayEntry ADD cc2 varchar(20) NULL
GO
ALTER TABLE dbo.EPayEntry ADD cc3 varchar(20) NULL
GO
ALTER TABLE dbo.EPayEntry ADD cc4 varchar(20) NULL
GO
ALTER TABLE dbo.EPayEntry ADD cc5 varchar(20) NULL
GO
ALTER TABLE dbo.EPayEntry ADD jobCode varchar(20) NULL
GO
ALTER TABLE dbo.EPayEntry ADD voucherNumber int NULL
GO
ALTER TABLE dbo.EPayEntry ADD documentNumber int NULL
GO
ALTER TABLE dbo.EPayEntry ADD checkAttributes varchar(20) NULL
GO
ALTER TABLE dbo.EPayEntry ADD dirDepAmount money NULL
GO
ALTER TABLE dbo.EPayEntry ADD netCheck money NULL
GO
ALTER TABLE dbo.EPayEntry ADD accountId varchar(40) NULL
GO
ALTER TABLE dbo.EPayEntry ADD dirDepAccountId varchar(40) NULL
GO
ALTER TABLE dbo.EPayEntry ADD specialCheck int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayEntry ADD taxFrequency varchar(10) NULL
GO
ALTER TABLE dbo.EPayEntry ADD deductionMultiplier int NULL
GO
ALTER TABLE dbo.EPayEntry ADD dedBlocks varchar(255) NULL
GO
ALTER TABLE dbo.EPayEntry ADD earnBlocks varchar(255) NULL
GO
ALTER TABLE dbo.EPayEntry ADD taxBlocks varchar(255) NULL
GO
ALTER TABLE dbo.EPayEntry ADD dirDepBlocked int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayEntry ADD accrualsBlocked int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayEntry ADD distributionsBlocked int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayEntry ADD checkstubMemo varchar(255) NULL
GO
ALTER TABLE dbo.EPayEntry ADD userMemo varchar(255) NULL
GO
ALTER TABLE dbo.EPayEntry ADD useOverrideOptions int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayEntry ADD cleared int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayEntry ADD hours float NULL
GO
ALTER TABLE dbo.EPayEntry ADD regHours float NULL
GO
ALTER TABLE dbo.EPayEntry ADD autoPay int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayEntry ADD otHours float NULL
GO
ALTER TABLE dbo.EPayEntry ADD regDollars money NULL
GO
ALTER TABLE dbo.EPayEntry ADD otDollars money NULL
GO
ALTER TABLE dbo.EPayEntry ADD wcc varchar(10) NULL
GO
ALTER TABLE dbo.EPayEntry ADD dirDepBlocks varchar(255) NULL
GO
ALTER TABLE dbo.EPayEntry ADD ovFITWPercent float NULL
GO
ALTER TABLE dbo.EPayEntry ADD ovSITWPercent float NULL
GO
ALTER TABLE dbo.EPayEntry ADD lastChange datetime NULL
GO
ALTER TABLE dbo.EPayEntry ADD inytd int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayEntry ADD ww float NULL
GO
ALTER TABLE dbo.EPayEntry ADD wwType int NULL
GO
ALTER TABLE dbo.EPayEntry ADD blockInsurance int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayEntry ADD printedCheckDate datetime NULL
GO
ALTER TABLE dbo.EPayEntry ADD RROP1 float NULL
GO
ALTER TABLE dbo.EPayEntry ADD RROP2 float NULL
GO
ALTER TABLE dbo.EPayEntry ADD blockAdditionalTax int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayEntry ADD IsNocalc int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayEntry ADD IsManual int NOT NULL DEFAULT 0
GO

ALTER TABLE dbo.EPayPrecalc ADD beginDate datetime NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD endDate datetime NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD tcode1 varchar(10) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD tcode2 varchar(10) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD tcode3 varchar(10) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD tcode4 varchar(10) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD cc1 varchar(20) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD cc2 varchar(20) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD cc3 varchar(20) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD cc4 varchar(20) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD cc5 varchar(20) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD jobCode varchar(20) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD voucherNumber int NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD documentNumber int NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD checkAttributes varchar(20) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD dirDepAmount money NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD netCheck money NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD accountId varchar(40) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD dirDepAccountId varchar(40) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD specialCheck int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayPrecalc ADD taxFrequency varchar(10) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD deductionMultiplier int NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD dedBlocks varchar(255) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD earnBlocks varchar(255) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD taxBlocks varchar(255) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD dirDepBlocked int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayPrecalc ADD accrualsBlocked int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayPrecalc ADD distributionsBlocked int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayPrecalc ADD checkstubMemo varchar(255) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD userMemo varchar(255) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD useOverrideOptions int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayPrecalc ADD cleared int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayPrecalc ADD hours float NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD regHours float NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD autoPay int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayPrecalc ADD otHours float NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD regDollars money NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD otDollars money NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD wcc varchar(10) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD dirDepBlocks varchar(255) NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD ovFITWPercent float NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD ovSITWPercent float NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD lastChange datetime NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD inytd int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayPrecalc ADD ww float NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD wwType int NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD blockInsurance int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayPrecalc ADD printedCheckDate datetime NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD RROP1 float NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD RROP2 float NULL
GO
ALTER TABLE dbo.EPayPrecalc ADD blockAdditionalTax int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayPrecalc ADD IsNocalc int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayPrecalc ADD IsManual int NOT NULL DEFAULT 0
GO

ALTER TABLE dbo.EPayManual ADD beginDate datetime NULL
GO
ALTER TABLE dbo.EPayManual ADD endDate datetime NULL
GO
ALTER TABLE dbo.EPayManual ADD tcode1 varchar(10) NULL
GO
ALTER TABLE dbo.EPayManual ADD tcode2 varchar(10) NULL
GO
ALTER TABLE dbo.EPayManual ADD tcode3 varchar(10) NULL
GO
ALTER TABLE dbo.EPayManual ADD tcode4 varchar(10) NULL
GO
ALTER TABLE dbo.EPayManual ADD cc1 varchar(20) NULL
GO
ALTER TABLE dbo.EPayManual ADD cc2 varchar(20) NULL
GO
ALTER TABLE dbo.EPayManual ADD cc3 varchar(20) NULL
GO
ALTER TABLE dbo.EPayManual ADD cc4 varchar(20) NULL
GO
ALTER TABLE dbo.EPayManual ADD cc5 varchar(20) NULL
GO
ALTER TABLE dbo.EPayManual ADD jobCode varchar(20) NULL
GO
ALTER TABLE dbo.EPayManual ADD voucherNumber int NULL
GO
ALTER TABLE dbo.EPayManual ADD documentNumber int NULL
GO
ALTER TABLE dbo.EPayManual ADD checkAttributes varchar(20) NULL
GO
ALTER TABLE dbo.EPayManual ADD dirDepAmount money NULL
GO
ALTER TABLE dbo.EPayManual ADD netCheck money NULL
GO
ALTER TABLE dbo.EPayManual ADD accountId varchar(40) NULL
GO
ALTER TABLE dbo.EPayManual ADD dirDepAccountId varchar(40) NULL
GO
ALTER TABLE dbo.EPayManual ADD specialCheck int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayManual ADD taxFrequency varchar(10) NULL
GO
ALTER TABLE dbo.EPayManual ADD deductionMultiplier int NULL
GO
ALTER TABLE dbo.EPayManual ADD dedBlocks varchar(255) NULL
GO
ALTER TABLE dbo.EPayManual ADD earnBlocks varchar(255) NULL
GO
ALTER TABLE dbo.EPayManual ADD taxBlocks varchar(255) NULL
GO
ALTER TABLE dbo.EPayManual ADD dirDepBlocked int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayManual ADD accrualsBlocked int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayManual ADD distributionsBlocked int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayManual ADD checkstubMemo varchar(255) NULL
GO
ALTER TABLE dbo.EPayManual ADD userMemo varchar(255) NULL
GO
ALTER TABLE dbo.EPayManual ADD useOverrideOptions int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayManual ADD cleared int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayManual ADD hours float NULL
GO
ALTER TABLE dbo.EPayManual ADD regHours float NULL
GO
ALTER TABLE dbo.EPayManual ADD autoPay int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayManual ADD otHours float NULL
GO
ALTER TABLE dbo.EPayManual ADD regDollars money NULL
GO
ALTER TABLE dbo.EPayManual ADD otDollars money NULL
GO
ALTER TABLE dbo.EPayManual ADD wcc varchar(10) NULL
GO
ALTER TABLE dbo.EPayManual ADD dirDepBlocks varchar(255) NULL
GO
ALTER TABLE dbo.EPayManual ADD ovFITWPercent float NULL
GO
ALTER TABLE dbo.EPayManual ADD ovSITWPercent float NULL
GO
ALTER TABLE dbo.EPayManual ADD lastChange datetime NULL
GO
ALTER TABLE dbo.EPayManual ADD inytd int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayManual ADD ww float NULL
GO
ALTER TABLE dbo.EPayManual ADD wwType int NULL
GO
ALTER TABLE dbo.EPayManual ADD blockInsurance int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayManual ADD printedCheckDate datetime NULL
GO
ALTER TABLE dbo.EPayManual ADD RROP1 float NULL
GO
ALTER TABLE dbo.EPayManual ADD RROP2 float NULL
GO
ALTER TABLE dbo.EPayManual ADD blockAdditionalTax int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayManual ADD IsNocalc int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayManual ADD IsManual int NOT NULL DEFAULT 0
GO

ALTER TABLE dbo.EPayHistDetail ADD rateCode varchar(10) NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD tcode1 varchar(10) NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD tcode2 varchar(10) NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD tcode3 varchar(10) NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD tcode4 varchar(10) NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD beginDate datetime NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD endDate datetime NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD shift varchar(10) NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD wcc varchar(10) NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD cc1 varchar(20) NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD cc2 varchar(20) NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD cc3 varchar(20) NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD cc4 varchar(20) NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD cc5 varchar(20) NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD jobCode varchar(20) NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD dirDepTransit varchar(20) NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD account varchar(40) NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD comment varchar(255) NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD agencyProcess int NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD agency varchar(20) NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD relatedGuidfield varchar(40) NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD referenceSubtrans int NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD enteredInGrid int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayHistDetail ADD isInternational int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayHistDetail ADD foreignRoutingNumber varchar(40) NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD foreignRoutingNumberType varchar(10) NULL
GO
ALTER TABLE dbo.EPayHistDetail ADD foreignBankName varchar(100) NULL
GO

ALTER TABLE dbo.EPayEntryDetail ADD rateCode varchar(10) NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD tcode1 varchar(10) NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD tcode2 varchar(10) NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD tcode3 varchar(10) NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD tcode4 varchar(10) NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD beginDate datetime NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD endDate datetime NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD shift varchar(10) NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD wcc varchar(10) NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD cc1 varchar(20) NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD cc2 varchar(20) NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD cc3 varchar(20) NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD cc4 varchar(20) NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD cc5 varchar(20) NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD jobCode varchar(20) NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD dirDepTransit varchar(20) NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD account varchar(40) NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD comment varchar(255) NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD agencyProcess int NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD agency varchar(20) NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD relatedGuidfield varchar(40) NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD referenceSubtrans int NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD enteredInGrid int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayEntryDetail ADD isInternational int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayEntryDetail ADD foreignRoutingNumber varchar(40) NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD foreignRoutingNumberType varchar(10) NULL
GO
ALTER TABLE dbo.EPayEntryDetail ADD foreignBankName varchar(100) NULL
GO

ALTER TABLE dbo.EPayPrecalcDetail ADD rateCode varchar(10) NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD tcode1 varchar(10) NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD tcode2 varchar(10) NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD tcode3 varchar(10) NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD tcode4 varchar(10) NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD beginDate datetime NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD endDate datetime NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD shift varchar(10) NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD wcc varchar(10) NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD cc1 varchar(20) NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD cc2 varchar(20) NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD cc3 varchar(20) NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD cc4 varchar(20) NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD cc5 varchar(20) NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD jobCode varchar(20) NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD dirDepTransit varchar(20) NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD account varchar(40) NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD comment varchar(255) NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD agencyProcess int NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD agency varchar(20) NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD relatedGuidfield varchar(40) NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD referenceSubtrans int NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD enteredInGrid int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD isInternational int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD foreignRoutingNumber varchar(40) NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD foreignRoutingNumberType varchar(10) NULL
GO
ALTER TABLE dbo.EPayPrecalcDetail ADD foreignBankName varchar(100) NULL
GO

ALTER TABLE dbo.EPayManualDetail ADD rateCode varchar(10) NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD tcode1 varchar(10) NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD tcode2 varchar(10) NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD tcode3 varchar(10) NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD tcode4 varchar(10) NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD beginDate datetime NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD endDate datetime NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD shift varchar(10) NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD wcc varchar(10) NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD cc1 varchar(20) NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD cc2 varchar(20) NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD cc3 varchar(20) NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD cc4 varchar(20) NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD cc5 varchar(20) NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD jobCode varchar(20) NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD dirDepTransit varchar(20) NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD account varchar(40) NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD comment varchar(255) NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD agencyProcess int NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD agency varchar(20) NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD relatedGuidfield varchar(40) NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD referenceSubtrans int NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD enteredInGrid int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayManualDetail ADD isInternational int NOT NULL DEFAULT 0
GO
ALTER TABLE dbo.EPayManualDetail ADD foreignRoutingNumber varchar(40) NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD foreignRoutingNumberType varchar(10) NULL
GO
ALTER TABLE dbo.EPayManualDetail ADD foreignBankName varchar(100) NULL
GO
