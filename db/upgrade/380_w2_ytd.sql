-- Brings an older database up to date: the column that db/schema/380_w2_ytd.sql names.

-- The W-2 group of a local tax: localities of one group share the employee's forms.
BEGIN TRY ALTER TABLE dbo.CTax ADD w2LocalGroup varchar(20) NULL END TRY BEGIN CATCH END CATCH
