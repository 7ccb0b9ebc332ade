-- T-SQL's text functions where PostgreSQL's own differ. An error carries its SQL Server number
-- as "#number text" (the driver reads it so).

-- LEN: characters without the trailing blanks.
CREATE OR REPLACE FUNCTION vosk_len(s text) RETURNS bigint
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT length(rtrim(s, ' ')) $$;

CREATE OR REPLACE FUNCTION vosk_left(s text, n bigint) RETURNS text
    LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
BEGIN
    IF n < 0 THEN
        RAISE EXCEPTION '#536 Invalid length parameter passed to the left function.';
    END IF;
    RETURN left(s, least(n, 2147483647)::int);
END $$;

CREATE OR REPLACE FUNCTION vosk_right(s text, n bigint) RETURNS text
    LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
BEGIN
    IF n < 0 THEN
        RAISE EXCEPTION '#536 Invalid length parameter passed to the right function.';
    END IF;
    RETURN right(s, least(n, 2147483647)::int);
END $$;

-- CHARINDEX: the place of the first match at or after `start`, case ignored; 0 when none.
CREATE OR REPLACE FUNCTION vosk_charindex(needle text, hay text, start bigint DEFAULT 1) RETURNS bigint
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
DECLARE
    from_ bigint := greatest(coalesce(start, 1), 1);
    found bigint;
BEGIN
    IF needle IS NULL OR hay IS NULL THEN
        RETURN NULL;
    END IF;
    IF needle = '' OR from_ > length(hay) THEN
        RETURN 0;
    END IF;
    -- (byte by byte: a column's case-blind collation refuses substring searches)
    found := strpos(lower(substr(hay, from_::int)) COLLATE "C", lower(needle));
    RETURN CASE WHEN found = 0 THEN 0 ELSE found + from_ - 1 END;
END $$;

-- SPACE and REPLICATE stop at 8000 characters, as SQL Server's non-max types do; a negative
-- count gives NULL.
CREATE OR REPLACE FUNCTION vosk_space(n bigint) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CASE WHEN n < 0 THEN NULL ELSE repeat(' ', least(n, 8000)::int) END $$;

CREATE OR REPLACE FUNCTION vosk_replicate(s text, n bigint) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT CASE WHEN n < 0 THEN NULL ELSE left(repeat(s, least(n, 8000)::int), 8000) END $$;

-- T-SQL LIKE: % _ [set] [^set] [a-z], case ignored, written as an anchored regular expression
-- (a nondeterministic collation refuses LIKE). The matched text's trailing blanks are ignored,
-- the pattern's are not, as on SQL Server. `e` is LIKE … ESCAPE's character ('' for none): the
-- character after it stands for itself, and a pattern ending in it matches nothing.
CREATE OR REPLACE FUNCTION vosk_like_regex(p text, e text) RETURNS text
    LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
DECLARE
    -- (byte by byte: a pattern from a column of the case-blind collation refuses searches)
    pc text COLLATE "C" := p;
    out text COLLATE "C" := '^';
    i int := 1;
    n int := length(p);
    c text COLLATE "C";
    close_ int;
    inner_ text COLLATE "C";
BEGIN
    WHILE i <= n LOOP
        c := substr(pc, i, 1);
        IF e <> '' AND c = e COLLATE "C" THEN
            IF i = n THEN
                -- nothing follows the end of the text
                RETURN '^$.';
            END IF;
            i := i + 1;
            c := substr(pc, i, 1);
            out := out || CASE WHEN strpos('.^$*+?(){}|\[]', c) > 0 THEN '\' || c ELSE c END;
        ELSIF c = '%' THEN
            out := out || '.*';
        ELSIF c = '_' THEN
            out := out || '.';
        ELSIF c = '[' THEN
            close_ := strpos(substr(pc, i + 1), ']');
            IF close_ = 0 THEN
                out := out || '\[';
            ELSE
                inner_ := substr(pc, i + 1, close_ - 1);
                out := out || '[' ||
                       CASE WHEN left(inner_, 1) = '^' THEN '^' || replace(substr(inner_, 2), '\', '\\')
                            ELSE replace(inner_, '\', '\\') END || ']';
                i := i + close_;
            END IF;
        ELSIF strpos('.^$*+?(){}|\]', c) > 0 THEN
            out := out || '\' || c;
        ELSE
            out := out || c;
        END IF;
        i := i + 1;
    END LOOP;
    RETURN out || '$';
END $$;

CREATE OR REPLACE FUNCTION vosk_like_regex(p text) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT vosk_like_regex(p, '') $$;

CREATE OR REPLACE FUNCTION vosk_like(s text, p text) RETURNS boolean
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT (rtrim(s, ' ') COLLATE "C") ~* vosk_like_regex(p, '') $$;

-- LIKE … ESCAPE: the escape is one character (Msg 506 otherwise); NULL anywhere is NULL.
CREATE OR REPLACE FUNCTION vosk_like(s text, p text, e text) RETURNS boolean
    LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $$
BEGIN
    IF s IS NULL OR p IS NULL OR e IS NULL THEN
        RETURN NULL;
    END IF;
    IF length(e) <> 1 THEN
        RAISE EXCEPTION '#506 The invalid escape character "%" was specified in a LIKE predicate.', e;
    END IF;
    RETURN (rtrim(s, ' ') COLLATE "C") ~* vosk_like_regex(p, e);
END $$;

-- NEWID: a random identifier in SQL Server's upper-case form.
CREATE OR REPLACE FUNCTION vosk_newid() RETURNS text
    LANGUAGE sql VOLATILE PARALLEL SAFE
    AS $$ SELECT upper(gen_random_uuid()::text) $$;
