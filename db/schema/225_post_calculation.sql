-- What the post-calculation step needs besides the year-to-date update (KVT_Update_InYtd and
-- DunMarsh_Update_InYtd, in 283_ytd_procedures.sql).
--
-- KVT_MarkVoids marks voided (IsVoid 1) the history checks that the void checks of the payroll
-- name in their VOIDEDTRANS, so they cannot be voided again.
--
-- The company's payroll flag word (warning suppressions and Regular Rate of Pay, written by the
-- payroll properties) and an earning code's use as an overtime premium code are columns here too.

CREATE PROCEDURE dbo.KVT_MarkVoids @calendarId varchar(40)
AS
-- The key is compared as it is stored, texts blind to case as every comparison here is: the
-- checks are found by their key's index from the payroll's voids. (Made upper-case text first,
-- every check of the history was converted and compared in turn.)
UPDATE EPayHist SET IsVoid = 1
    WHERE IsVoid = 0
      AND TRANS IN (
          SELECT v.VOIDEDTRANS FROM EPayHist v
          WHERE v.CALENDARID = @calendarId AND v.IsVoid = 1 AND ISNULL(v.VOIDEDTRANS, '') <> '')
GO

-- The pre-calculation fan-out's class (the batch calculation's classes are in 210_job_queue.sql).
INSERT INTO SJobClass (jobClass, progId, description)
SELECT 'ProcessPrecalcBatches', 'VoskProcPayroll.ProcessPrecalcBatches', 'Pre-calculation of the open batches of a payroll'
WHERE NOT EXISTS (SELECT 1 FROM SJobClass s WHERE s.jobClass = 'ProcessPrecalcBatches')
GO
