-- The catalog as T-SQL asks it: OBJECT_ID and the sysobjects view older schema scripts test
-- before they create or drop an object. Stored procedures' and functions' texts live in
-- vosk_procedures (the layer's back end makes it too, as on a database file).
CREATE TABLE IF NOT EXISTS vosk_procedures (name text PRIMARY KEY, kind text NOT NULL, source text NOT NULL);

-- An object's name without its database, schema and brackets, in lower case
-- ("tempdb..#t": "#t", "dbo.[Emp]": "emp").
CREATE OR REPLACE FUNCTION vosk_bare_name(n text) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT lower(replace(replace(regexp_replace(n, '^.*\.', ''), '[', ''), ']', '')) $$;

-- OBJECT_ID(name [, type]): a table's or view's number (temporary tables of the session
-- included), a stored procedure's or function's; NULL when there is none.
CREATE OR REPLACE FUNCTION vosk_object_id(n text, type_ text DEFAULT NULL) RETURNS bigint
    LANGUAGE sql STABLE PARALLEL SAFE AS $$
    SELECT coalesce(
        (SELECT c.oid::bigint FROM pg_class c
          WHERE c.relname = vosk_bare_name(n) AND c.relkind IN ('r', 'v', 'p') AND pg_table_is_visible(c.oid)
          LIMIT 1),
        (SELECT 1000000000 + abs(hashtext(p.name))::bigint FROM vosk_procedures p
          WHERE lower(p.name) = vosk_bare_name(n) LIMIT 1))
$$;

CREATE OR REPLACE VIEW sysobjects AS
    SELECT c.relname::text AS name,
           CASE c.relkind WHEN 'v' THEN 'V' ELSE 'U' END AS xtype,
           CASE c.relkind WHEN 'v' THEN 'V' ELSE 'U' END AS type,
           c.oid::bigint AS id
      FROM pg_class c
     WHERE c.relkind IN ('r', 'v', 'p') AND c.relnamespace = 'public'::regnamespace
       AND c.relname NOT IN ('vosk_procedures', 'sysobjects', 'vosk_padded_keys')
    UNION ALL
    SELECT p.name, CASE p.kind WHEN 'procedure' THEN 'P' ELSE 'FN' END,
           CASE p.kind WHEN 'procedure' THEN 'P' ELSE 'FN' END, 1000000000 + abs(hashtext(p.name))::bigint
      FROM vosk_procedures p;
