-- A vacuum leaves each table its emptied pages (the layer makes new tables so): a table whose
-- rows live only inside a transaction, as the notes a paycheck's commit takes, is empty whenever
-- a vacuum sees it, and cut back to nothing it makes the statements planned just after it scan
-- the table whole for a key, page after page of dead rows as it grows again, until they are
-- planned anew. This sets it on the tables of a database made before. Run again, it finds
-- nothing to do.
DO $$
DECLARE
    t record;
BEGIN
    FOR t IN
        SELECT c.oid::regclass AS name
          FROM pg_class c
         WHERE c.relnamespace = 'public'::regnamespace AND c.relkind = 'r'
           AND NOT coalesce('vacuum_truncate=false' = ANY (c.reloptions), false)
    LOOP
        EXECUTE 'ALTER TABLE ' || t.name || ' SET (vacuum_truncate = false)';
    END LOOP;
END $$;
