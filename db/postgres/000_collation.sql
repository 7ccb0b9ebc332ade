-- Texts compare as on SQL Server: case ignored (ICU, nondeterministic, so equality, unique keys
-- and hash and B-tree lookups all use it). Trailing blanks still count under it in a text, not
-- in a padded text (bpchar): keys and comparisons are written on CAST(x AS bpchar), which
-- changes nothing but the type (070_padded_keys.sql), in a database made before on
-- vosk_rtrim(...) below. LIKE refuses a nondeterministic collation, so LIKE is vosk_like.
CREATE COLLATION IF NOT EXISTS vosk_ci (provider = icu, locale = 'und-u-ks-level2', deterministic = false);

-- The text without its trailing blanks (SQL Server's comparisons ignore them). A plain SQL
-- function, inlined, so an index on vosk_rtrim(col) COLLATE vosk_ci serves equality by key (the
-- keys of a database made before padded ones).
CREATE OR REPLACE FUNCTION vosk_rtrim(s text) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT rtrim(s, ' ') $$;

-- uniqueidentifier: a text of the case-blind collation. GUIDs compare without case, and a
-- column takes whatever text a caller stores there, as on a database file.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_type WHERE typname = 'uniqueidentifier') THEN
        CREATE DOMAIN uniqueidentifier AS text COLLATE vosk_ci;
    END IF;
END $$;
