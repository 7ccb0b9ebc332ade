-- T-SQL's ROUND: half away from zero (numeric's own rule); a third argument other than 0 cuts
-- instead. Works on numeric, so money and decimals round exactly.
CREATE OR REPLACE FUNCTION vosk_round(x numeric, places int, cut int DEFAULT 0) RETURNS numeric
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CASE WHEN x IS NULL OR places IS NULL THEN NULL
                      WHEN coalesce(cut, 0) <> 0 THEN trunc(x, places)
                      ELSE round(x, places) END $$;

-- ISNUMERIC of a text: 1 when it reads as a number (sign, digits, one point, an exponent).
CREATE OR REPLACE FUNCTION vosk_isnumeric(s text) RETURNS int
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CASE WHEN s COLLATE "C" ~ '^\s*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?\s*$' THEN 1 ELSE 0 END $$;
