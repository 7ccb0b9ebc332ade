-- T-SQL's SUBSTRING, REPLACE, REVERSE and PATINDEX, with SQL Server's rules where PostgreSQL's
-- own differ or are missing. An error carries its SQL Server number as "#number text".

-- SUBSTRING: the characters start … start + len - 1; those before the first are none, so a
-- start below 1 shortens the result. A negative length is an error. Counted in numeric, so no
-- start and length overflow.
CREATE OR REPLACE FUNCTION vosk_substring(s text, start bigint, len bigint) RETURNS text
    LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
DECLARE
    first_ bigint := greatest(start, 1);
    end_ numeric := start::numeric + len;
BEGIN
    IF len < 0 THEN
        RAISE EXCEPTION '#536 Invalid length parameter passed to the substring function.';
    END IF;
    IF end_ <= first_ OR first_ > length(s) THEN
        RETURN '';
    END IF;
    RETURN substr(s, first_::int, least(end_ - first_, 2147483647)::int);
END $$;

-- REPLACE: every match of `from_`, case ignored (the texts' collation), replaced by `to_` as it
-- stands (no pattern characters in either); an empty `from_` changes nothing. The folded texts
-- are searched byte by byte (`COLLATE "C"`): a column's case-blind collation refuses substring
-- searches.
CREATE OR REPLACE FUNCTION vosk_replace(s text, from_ text, to_ text) RETURNS text
    LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
DECLARE
    folded text COLLATE "C" := lower(s);
    needle text COLLATE "C" := lower(from_);
    out text := '';
    i int := 1;
    p int;
BEGIN
    IF from_ = '' THEN
        RETURN s;
    END IF;
    LOOP
        p := strpos(substr(folded, i), needle);
        EXIT WHEN p = 0;
        out := out || substr(s, i, p - 1) || to_;
        i := i + p - 1 + length(from_);
    END LOOP;
    RETURN out || substr(s, i);
END $$;

CREATE OR REPLACE FUNCTION vosk_reverse(s text) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT reverse(s) $$;

-- PATINDEX: the place where the LIKE pattern first matches, 0 when it does not; a pattern
-- without a leading % matches only at the start. Case is ignored, as by LIKE.
CREATE OR REPLACE FUNCTION vosk_patindex(p text, s text) RETURNS bigint
    LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
DECLARE
    anywhere boolean := left(p, 1) = '%';
    re text := vosk_like_regex(CASE WHEN left(p, 1) = '%' THEN substr(p, 2) ELSE p END);
BEGIN
    FOR i IN 1 .. length(s) + 1 LOOP
        IF (substr(s, i) COLLATE "C") ~* re THEN
            RETURN i;
        END IF;
        EXIT WHEN NOT anywhere;
    END LOOP;
    RETURN 0;
END $$;
