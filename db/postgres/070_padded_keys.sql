-- Keys on padded texts: a text key's index is on (CAST(col AS bpchar) COLLATE vosk_ci), whose
-- comparisons leave trailing blanks out as they go, where a database made before had it on
-- (vosk_rtrim(col) COLLATE vosk_ci), which made a trimmed copy of each text first (the server
-- shows that without the collation where it is the column's, and a varchar column cast to
-- text). Each such index is made again under its own name, in this one transaction; the two
-- expressions hold the same texts equal, so a unique index made again refuses no row.
-- The view vosk_padded_keys then tells the layer to write its comparisons on padded texts;
-- without it (a database not yet brought up to date) they stay on vosk_rtrim, which its
-- indexes serve. Run again, this finds nothing to do.
DO $$
DECLARE
    ix record;
    def text;
BEGIN
    FOR ix IN
        SELECT i.indexrelid::regclass AS name, pg_get_indexdef(i.indexrelid) AS def
          FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid
         WHERE c.relnamespace = 'public'::regnamespace
           AND pg_get_indexdef(i.indexrelid) LIKE '%vosk_rtrim(%'
    LOOP
        def := regexp_replace(ix.def, 'vosk_rtrim\(\(([^()]*)\)::text\)', '((\1)::bpchar)', 'g');
        def := regexp_replace(def, 'vosk_rtrim\(([^()]*)\)', '((\1)::bpchar)', 'g');
        EXECUTE 'DROP INDEX ' || ix.name;
        EXECUTE def;
    END LOOP;
END $$;

CREATE OR REPLACE VIEW vosk_padded_keys AS SELECT true AS padded;
