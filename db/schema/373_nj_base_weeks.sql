-- The base-week amount New Jersey's base weeks are counted by, which its quarterly wage file
-- reports per employee (KVT_CQMM_NJBaseWeeks, made with the other weeks counted by a weekly
-- amount in db/schema/375).
--
-- A base week is a calendar week in which the employee earned at least the base-week amount:
-- twenty times the state's minimum hourly wage in force on 1 October of the year before, rounded
-- up to the next dollar. The amount is a
-- dated system variable (NJBaseWeek, code NJ) with its source; a quarter without the amount in
-- force on its last day is an error. The file can run again on an older database.

IF NOT EXISTS (SELECT 1 FROM SVariable WHERE name = 'NJBaseWeek' AND code = 'NJ' AND startDate = '2023-01-01')
INSERT INTO SVariable (name, code, startDate, endDate, numberValue, source)
  VALUES ('NJBaseWeek', 'NJ', '2023-01-01', '2023-12-31', 260, 'N.J.S.A. 43:21-19(t)(3), N.J.A.C. 12:17-5.1: 20 times the State minimum hourly wage on 1 October 2022 ($13.00): $260 for 2023 (New Jersey Department of Labor and Workforce Development, as published for 2023 claims)')
IF NOT EXISTS (SELECT 1 FROM SVariable WHERE name = 'NJBaseWeek' AND code = 'NJ' AND startDate = '2024-01-01')
INSERT INTO SVariable (name, code, startDate, endDate, numberValue, source)
  VALUES ('NJBaseWeek', 'NJ', '2024-01-01', '2024-12-31', 283, 'N.J.S.A. 43:21-19(t)(3), N.J.A.C. 12:17-5.1: 20 times the State minimum hourly wage on 1 October 2023 ($14.13), rounded up: $283 for 2024 (New Jersey Department of Labor and Workforce Development, as published for 2024 claims)')
IF NOT EXISTS (SELECT 1 FROM SVariable WHERE name = 'NJBaseWeek' AND code = 'NJ' AND startDate = '2025-01-01')
INSERT INTO SVariable (name, code, startDate, endDate, numberValue, source)
  VALUES ('NJBaseWeek', 'NJ', '2025-01-01', '2025-12-31', 303, 'N.J.S.A. 43:21-19(t)(3), N.J.A.C. 12:17-5.1: 20 times the State minimum hourly wage on 1 October 2024 ($15.13), rounded up: $303 for 2025 (New Jersey Department of Labor and Workforce Development, as published for 2025 claims)')
GO
