-- The 1099 printer's form stocks, as rows of the W-2 form stocks (340_w2_print.sql). For a 1099
-- stock the four offsets are the top-left corners of the form slots 1 to 4 on the sheet, mailX and
-- mailY the recipient's envelope block and returnX, returnY the payer's (thousandths of an inch;
-- 0 when the stock has none), mailOnBack and returnOnBack put a block on a page of its own that
-- follows the sheet, duplexVertical is the long-edge binding of two-sided printing, and layoutKind
-- the stock's layout: 0 blank paper two forms a sheet, 1 pre-printed three a sheet (the 1099-R four,
-- compact), 2 pre-printed compact three a sheet, 3 pre-printed compact two a sheet.
INSERT INTO SW2Stock (stockCode, description, offsetX0, offsetY0, offsetX1, offsetY1, layoutKind)
  VALUES ('1099-BLANK', 'Blank paper, two 1099 forms a sheet', 208, 150, 208, 5400, 0)
INSERT INTO SW2Stock (stockCode, description, offsetX0, offsetY0, offsetX1, offsetY1, offsetX2, offsetY2, layoutKind)
  VALUES ('1099-3UP', 'Pre-printed 1099 sheets, three forms a sheet', 250, 200, 250, 3867, 250, 7534, 1)
INSERT INTO SW2Stock (stockCode, description, offsetX0, offsetY0, offsetX1, offsetY1, offsetX2, offsetY2, layoutKind)
  VALUES ('1099-3UPC', 'Pre-printed compact 1099 sheets, three forms a sheet', 250, 200, 250, 3867, 250, 7534, 2)
GO
