-- Indexes on the keys that loads and child lists read by: an employee by company and number, the
-- child records of an employee by company and number, links by either identity, rows hanging from
-- another record by that record's identity, and company records by company. Tables whose own files
-- already index these keys are left out.
--
-- Each index is dropped when present and made again, so this file also brings an existing
-- database up to date: vosk-sql [--dsn NAME] db/schema/900_key_indexes.sql

DROP INDEX IF EXISTS IX_EInfo_co_ID ON dbo.EInfo
GO
CREATE INDEX IX_EInfo_co_ID ON dbo.EInfo (co, ID)
GO

DROP INDEX IF EXISTS IX_HECurrent_co_ID ON dbo.HECurrent
GO
CREATE INDEX IX_HECurrent_co_ID ON dbo.HECurrent (co, ID)
GO

DROP INDEX IF EXISTS IX_EEdu_co_ID ON dbo.EEdu
GO
CREATE INDEX IX_EEdu_co_ID ON dbo.EEdu (co, ID)
GO

DROP INDEX IF EXISTS IX_EAddress_co_ID ON dbo.EAddress
GO
CREATE INDEX IX_EAddress_co_ID ON dbo.EAddress (co, ID)
GO

DROP INDEX IF EXISTS IX_EmployeeFutureChanges_co_ID ON dbo.EmployeeFutureChanges
GO
CREATE INDEX IX_EmployeeFutureChanges_co_ID ON dbo.EmployeeFutureChanges (co, ID)
GO

DROP INDEX IF EXISTS IX_EmployeePositionHistory_co_ID ON dbo.EmployeePositionHistory
GO
CREATE INDEX IX_EmployeePositionHistory_co_ID ON dbo.EmployeePositionHistory (co, ID)
GO

DROP INDEX IF EXISTS IX_EBenefitPackageStatus_co_ID ON dbo.EBenefitPackageStatus
GO
CREATE INDEX IX_EBenefitPackageStatus_co_ID ON dbo.EBenefitPackageStatus (co, ID)
GO

DROP INDEX IF EXISTS IX_EBenefitPackageStatusDetail_co_ID ON dbo.EBenefitPackageStatusDetail
GO
CREATE INDEX IX_EBenefitPackageStatusDetail_co_ID ON dbo.EBenefitPackageStatusDetail (co, ID)
GO

DROP INDEX IF EXISTS IX_LEmployeePayrollGroup_identity1 ON dbo.LEmployeePayrollGroup
GO
CREATE INDEX IX_LEmployeePayrollGroup_identity1 ON dbo.LEmployeePayrollGroup (identity1)
GO

DROP INDEX IF EXISTS IX_LEmployeePayrollGroup_identity2 ON dbo.LEmployeePayrollGroup
GO
CREATE INDEX IX_LEmployeePayrollGroup_identity2 ON dbo.LEmployeePayrollGroup (identity2)
GO

DROP INDEX IF EXISTS IX_EAccr_co_ID ON dbo.EAccr
GO
CREATE INDEX IX_EAccr_co_ID ON dbo.EAccr (co, ID)
GO

DROP INDEX IF EXISTS IX_EAccrPrecalc_co_ID ON dbo.EAccrPrecalc
GO
CREATE INDEX IX_EAccrPrecalc_co_ID ON dbo.EAccrPrecalc (co, ID)
GO

DROP INDEX IF EXISTS IX_EAccrBalanceHistory_EAccrId ON dbo.EAccrBalanceHistory
GO
CREATE INDEX IX_EAccrBalanceHistory_EAccrId ON dbo.EAccrBalanceHistory (EAccrId)
GO

DROP INDEX IF EXISTS IX_ERate_co_ID ON dbo.ERate
GO
CREATE INDEX IX_ERate_co_ID ON dbo.ERate (co, ID)
GO

DROP INDEX IF EXISTS IX_E401k_co_ID ON dbo.E401k
GO
CREATE INDEX IX_E401k_co_ID ON dbo.E401k (co, ID)
GO

DROP INDEX IF EXISTS IX_ECheckAttribute_co_ID ON dbo.ECheckAttribute
GO
CREATE INDEX IX_ECheckAttribute_co_ID ON dbo.ECheckAttribute (co, ID)
GO

DROP INDEX IF EXISTS IX_EPWFringeModification_co_ID ON dbo.EPWFringeModification
GO
CREATE INDEX IX_EPWFringeModification_co_ID ON dbo.EPWFringeModification (co, ID)
GO

DROP INDEX IF EXISTS IX_EPWProcessModification_co_ID ON dbo.EPWProcessModification
GO
CREATE INDEX IX_EPWProcessModification_co_ID ON dbo.EPWProcessModification (co, ID)
GO

DROP INDEX IF EXISTS IX_EInfoEmpTypeHistory_co_ID ON dbo.EInfoEmpTypeHistory
GO
CREATE INDEX IX_EInfoEmpTypeHistory_co_ID ON dbo.EInfoEmpTypeHistory (co, ID)
GO

DROP INDEX IF EXISTS IX_EDirDep_co_ID ON dbo.EDirDep
GO
CREATE INDEX IX_EDirDep_co_ID ON dbo.EDirDep (co, ID)
GO

DROP INDEX IF EXISTS IX_EAutoPay_co_ID ON dbo.EAutoPay
GO
CREATE INDEX IX_EAutoPay_co_ID ON dbo.EAutoPay (co, ID)
GO

DROP INDEX IF EXISTS IX_EDept_co_ID ON dbo.EDept
GO
CREATE INDEX IX_EDept_co_ID ON dbo.EDept (co, ID)
GO

DROP INDEX IF EXISTS IX_EHireSource_co_ID ON dbo.EHireSource
GO
CREATE INDEX IX_EHireSource_co_ID ON dbo.EHireSource (co, ID)
GO

DROP INDEX IF EXISTS IX_EWorkComp_Trans ON dbo.EWorkComp
GO
CREATE INDEX IX_EWorkComp_Trans ON dbo.EWorkComp (Trans)
GO

DROP INDEX IF EXISTS IX_CPayrollGroup_guidfield ON dbo.CPayrollGroup
GO
CREATE INDEX IX_CPayrollGroup_guidfield ON dbo.CPayrollGroup (guidfield)
GO

DROP INDEX IF EXISTS IX_CPayrollGroup_co ON dbo.CPayrollGroup
GO
CREATE INDEX IX_CPayrollGroup_co ON dbo.CPayrollGroup (co)
GO

DROP INDEX IF EXISTS IX_CCalendar_co ON dbo.CCalendar
GO
CREATE INDEX IX_CCalendar_co ON dbo.CCalendar (co)
GO

DROP INDEX IF EXISTS IX_CCalendarDetail_co ON dbo.CCalendarDetail
GO
CREATE INDEX IX_CCalendarDetail_co ON dbo.CCalendarDetail (co)
GO

DROP INDEX IF EXISTS IX_CCustomTab_co ON dbo.CCustomTab
GO
CREATE INDEX IX_CCustomTab_co ON dbo.CCustomTab (co)
GO

DROP INDEX IF EXISTS IX_CCustomTabField_tabId ON dbo.CCustomTabField
GO
CREATE INDEX IX_CCustomTabField_tabId ON dbo.CCustomTabField (tabId)
GO

DROP INDEX IF EXISTS IX_CApplicant_co ON dbo.CApplicant
GO
CREATE INDEX IX_CApplicant_co ON dbo.CApplicant (co)
GO

DROP INDEX IF EXISTS IX_CCheckAttributeDetail_co ON dbo.CCheckAttributeDetail
GO
CREATE INDEX IX_CCheckAttributeDetail_co ON dbo.CCheckAttributeDetail (co)
GO
