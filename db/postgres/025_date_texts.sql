-- Date texts as SQL Server reads them, for a text compared with, stored in or converted to a date:
-- "2024-01-31" (with "T" or a blank before a time), "01/31/2024" and "1/31/24" (month first;
-- two-digit years below 50 are 20yy), "20240131", "240131", "Jan 31 2024", "January 31, 2024",
-- "31 Jan 2024", each with an optional time "10:30", "10:30:15.250", "10:30AM", "10 PM", or a
-- time alone (on 1900-01-01). Anything else is Msg 241.

-- The time of day of a text "H[:MM[:SS[.fff]]] [AM|PM]" (a colon or AM/PM needed) as an
-- interval; NULL when the text is no time. Fractions past milliseconds are cut.
CREATE OR REPLACE FUNCTION vosk_time_text(s text) RETURNS interval
    LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
DECLARE
    m text[] := regexp_match(s COLLATE "C", '^\s*(\d{1,2})(:(\d{2})(:(\d{2})([.:](\d{1,9}))?)?)?\s*([AaPp][Mm])?\s*$');
    h int;
    ms int;
BEGIN
    IF m IS NULL OR (m[2] IS NULL AND m[8] IS NULL) THEN
        RETURN NULL;
    END IF;
    h := m[1]::int;
    IF m[8] IS NOT NULL THEN
        IF h < 1 OR h > 12 THEN
            RETURN NULL;
        END IF;
        IF lower(m[8]) = 'am' AND h = 12 THEN
            h := 0;
        ELSIF lower(m[8]) = 'pm' AND h <> 12 THEN
            h := h + 12;
        END IF;
    END IF;
    IF h > 23 OR coalesce(m[3], '0')::int > 59 OR coalesce(m[5], '0')::int > 59 THEN
        RETURN NULL;
    END IF;
    ms := coalesce(rpad(left(m[7], 3), 3, '0'), '0')::int;
    RETURN make_interval(hours => h, mins => coalesce(m[3], '0')::int, secs => coalesce(m[5], '0')::int + ms / 1000.0);
END $$;

-- The month of a name's first three letters (jan … dec); 0 when it names none.
CREATE OR REPLACE FUNCTION vosk_month_name(w text) RETURNS int
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT coalesce(array_position(ARRAY['jan','feb','mar','apr','may','jun','jul','aug','sep','oct','nov','dec'],
                                         lower(left(w, 3))), 0) $$;

-- A date text as a timestamp; NULL when it is no date (vosk_isdate, vosk_todate).
CREATE OR REPLACE FUNCTION vosk_date_text(text_ text) RETURNS timestamp
    LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
DECLARE
    -- (matched byte by byte: a text from a column of the case-blind collation refuses patterns)
    s text COLLATE "C" := ltrim(text_, ' ');
    m text[];
    y int;
    mo int;
    d int;
    rest text := '';
    t interval := interval '0';
    digits int;
BEGIN
    IF s = '' THEN
        RETURN NULL;
    END IF;
    IF s ~ '^[A-Za-z]' THEN
        -- "Jan 31 2024", "January 31, 2024"
        m := regexp_match(s, '^([A-Za-z]+)\s*(\d{1,2})\s*,?\s*(\d{1,4})(.*)$');
        IF m IS NULL OR length(m[1]) < 3 OR vosk_month_name(m[1]) = 0 THEN
            RETURN NULL;
        END IF;
        mo := vosk_month_name(m[1]);
        d := m[2]::int;
        y := m[3]::int;
        digits := length(m[3]);
        rest := m[4];
    ELSIF s ~ '^\d{8}' THEN
        m := regexp_match(s, '^(\d{4})(\d{2})(\d{2})(.*)$');
        y := m[1]::int;
        mo := m[2]::int;
        d := m[3]::int;
        digits := 4;
        rest := m[4];
    ELSIF s ~ '^\d{6}(\s|$)' THEN
        m := regexp_match(s, '^(\d{2})(\d{2})(\d{2})(.*)$');
        y := m[1]::int;
        mo := m[2]::int;
        d := m[3]::int;
        digits := 2;
        rest := m[4];
    ELSIF s ~ '^\d{4}[-/.]' THEN
        m := regexp_match(s, '^(\d{4})([-/.])(\d{1,2})\2(\d{1,2})(.*)$');
        IF m IS NULL THEN
            RETURN NULL;
        END IF;
        y := m[1]::int;
        mo := m[3]::int;
        d := m[4]::int;
        digits := 4;
        rest := m[5];
        IF left(rest, 1) IN ('T', 't') THEN
            t := vosk_time_text(substr(rest, 2));
            IF t IS NULL THEN
                RETURN NULL;
            END IF;
            rest := '';
        END IF;
    ELSIF s ~ '^\d{1,2}[-/.]' THEN
        m := regexp_match(s, '^(\d{1,2})([-/.])(\d{1,2})\2(\d{1,4})(.*)$');
        IF m IS NULL OR length(m[4]) = 3 THEN
            RETURN NULL;
        END IF;
        mo := m[1]::int;
        d := m[3]::int;
        y := m[4]::int;
        digits := length(m[4]);
        rest := m[5];
    ELSIF s ~ '^\d{1,2} ' THEN
        -- "31 Jan 2024", or a time alone ("10 AM")
        m := regexp_match(s, '^(\d{1,2})\s+([A-Za-z]+)\s*(\d{1,4})(.*)$');
        IF m IS NULL OR length(m[2]) < 3 OR vosk_month_name(m[2]) = 0 THEN
            t := vosk_time_text(s);
            RETURN CASE WHEN t IS NULL THEN NULL ELSE timestamp '1900-01-01' + t END;
        END IF;
        d := m[1]::int;
        mo := vosk_month_name(m[2]);
        y := m[3]::int;
        digits := length(m[3]);
        rest := m[4];
    ELSIF s ~ '^\d{1,2}[:A-Za-z]' THEN
        t := vosk_time_text(s);
        RETURN CASE WHEN t IS NULL THEN NULL ELSE timestamp '1900-01-01' + t END;
    ELSE
        RETURN NULL;
    END IF;
    IF digits <= 2 THEN
        y := CASE WHEN y < 50 THEN 2000 + y ELSE 1900 + y END;
    END IF;
    IF y < 1 OR y > 9999 OR mo < 1 OR mo > 12 OR d < 1 THEN
        RETURN NULL;
    END IF;
    IF d > extract(day FROM make_date(y, mo, 1) + interval '1 month' - interval '1 day') THEN
        RETURN NULL;
    END IF;
    IF btrim(rest, ' ') <> '' THEN
        t := vosk_time_text(rest);
        IF t IS NULL THEN
            RETURN NULL;
        END IF;
    END IF;
    RETURN make_date(y, mo, d) + t;
END $$;

CREATE OR REPLACE FUNCTION vosk_todate(s text) RETURNS timestamp
    LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
DECLARE
    d timestamp := vosk_date_text(s);
BEGIN
    IF d IS NULL THEN
        RAISE EXCEPTION '#241 Conversion failed when converting date and/or time from character string.';
    END IF;
    RETURN d;
END $$;

CREATE OR REPLACE FUNCTION vosk_isdate(s text) RETURNS int
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$ SELECT CASE WHEN s IS NOT NULL AND vosk_date_text(s) IS NOT NULL THEN 1 ELSE 0 END $$;
