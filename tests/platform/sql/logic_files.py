#!/usr/bin/env python3
"""Runs sqllogictest files through vosk-sql, taking the records that apply to SQL Server.

    logic_files.py OUTDIR FILE...

Each file runs on a fresh database: a file in OUTDIR, or, where VOSK_PG names a server (as
`scripts/pg.sh run` sets it), a database of the file's name there. VOSK_SQL names the client
(default: build/bin/vosk-sql beside this tree); JOBS the files run at once (default 4).
A record is passed, refused (an error where a result was due, or a statement that failed) or
wrong (another result, or no error where one was due); OUTDIR keeps each file's counts and the
records that did not pass as JSON. The files are not kept in this tree.
"""
import hashlib
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
VOSK = os.environ.get("VOSK_SQL", os.path.join(HERE, "..", "..", "..", "build", "bin", "vosk-sql"))
PG = os.environ.get("VOSK_PG")
ENGINE = "mssql"


def blocks(text):
    """The file's records: runs of lines between blank lines, comment lines left out."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        while i < len(lines) and (lines[i].strip() == "" or lines[i].startswith("#")):
            i += 1
        block = []
        while i < len(lines) and lines[i].strip() != "":
            block.append(lines[i])
            i += 1
        if block:
            yield block


def applies(conditions):
    for word, engine in conditions:
        if word == "skipif" and engine == ENGINE:
            return False
        if word == "onlyif" and engine != ENGINE:
            return False
    return True


def formatted(value, kind):
    """A value as the files' runner writes it: I whole, R with three places, T as it is."""
    if value == "NULL":
        return "NULL"
    if kind == "I":
        try:
            return str(int(value))
        except ValueError:
            try:
                return str(int(float(value)))
            except ValueError:
                m = re.match(r"\s*[-+]?\d+", value)
                return str(int(m.group(0))) if m else "0"
    if kind == "R":
        try:
            return "%.3f" % float(value)
        except ValueError:
            return "0.000"
    if value == "":
        return "(empty)"
    return "".join(c if " " <= c <= "~" else "@" for c in value)


def hashed(values):
    return "%d values hashing to %s" % (
        len(values), hashlib.md5("".join(v + "\n" for v in values).encode()).hexdigest())


def run_sql(target, sql):
    p = subprocess.run([VOSK, "--connect", target, "-e", sql], capture_output=True, text=True,
                       errors="replace", timeout=120)
    return p.returncode, p.stdout, p.stderr.strip()


def rows_of(out, columns):
    """The rows vosk-sql printed after its header line (one column: every line is a row)."""
    body = out.split("\n")[1:]
    if body and body[-1] == "":
        body = body[:-1]
    return [[line] for line in body] if columns == 1 else [line.split("\t") for line in body]


def run_file(path, outdir):
    name = re.sub(r"[^A-Za-z0-9_.]", "_", os.path.relpath(path))
    if PG:
        database = "logic_" + re.sub(r"[^a-z0-9]", "_", name.lower())[-50:]
        target = re.sub(r"Database=[^;]*", "Database=" + database, PG)
        create = target
    else:
        create = os.path.abspath(os.path.join(outdir, name + ".db"))
        if os.path.exists(create):
            os.remove(create)
        target = "Driver=SQLite;Database=" + create
    subprocess.run([VOSK, "--create", create], capture_output=True, check=True)
    counts = dict(records=0, passed=0, refused=0, wrong=0, other_engines=0)
    missed = []
    threshold = 0
    for block in blocks(open(path, encoding="utf-8", errors="replace").read()):
        conditions = []
        while block and block[0].split()[0] in ("skipif", "onlyif"):
            conditions.append(tuple(block[0].split()[:2]))
            block = block[1:]
        if not block:
            continue
        head = block[0].split()
        if head[0] == "hash-threshold":
            threshold = int(head[1])
            continue
        if head[0] == "halt":
            if applies(conditions):
                break
            continue
        if head[0] not in ("statement", "query"):
            continue
        if not applies(conditions):
            counts["other_engines"] += 1
            continue
        counts["records"] += 1
        if head[0] == "statement":
            sql = "\n".join(block[1:])
            rc, _, err = run_sql(target, sql)
            if (rc == 0) == (head[1] == "ok"):
                counts["passed"] += 1
            elif rc != 0:
                counts["refused"] += 1
                missed.append(("refused", sql, err))
            else:
                counts["wrong"] += 1
                missed.append(("wrong", sql, "ran where an error was due"))
            continue
        kinds = head[1]
        order = head[2] if len(head) > 2 else "nosort"
        sep = block.index("----") if "----" in block else len(block)
        sql, expected = "\n".join(block[1:sep]), block[sep + 1:]
        rc, out, err = run_sql(target, sql)
        if rc != 0:
            counts["refused"] += 1
            missed.append(("refused", sql, err))
            continue
        rows = [[formatted(v, kinds[i] if i < len(kinds) else "T") for i, v in enumerate(r)]
                for r in rows_of(out, len(kinds))]
        as_returned = [v for r in rows for v in r]
        if order == "rowsort":
            rows = sorted(rows)
        values = [v for r in rows for v in r]
        if order == "valuesort":
            values.sort()
        by_hash = len(expected) == 1 and " values hashing to " in expected[0]
        if by_hash or (threshold > 0 and len(values) > threshold):
            ok = [hashed(values)] == expected
            # the files' runner leaves rows holding NULL in an R column in the order it found
            # them: those files' hashes are of the rows as the query returned them
            ok = ok or (order == "rowsort" and [hashed(as_returned)] == expected)
        else:
            ok = values == expected or [" ".join(r) for r in rows] == expected
        if ok:
            counts["passed"] += 1
        else:
            counts["wrong"] += 1
            missed.append(("wrong", sql, "got %s, the file has %s" % (values[:12], expected[:12])))
    with open(os.path.join(outdir, name + ".json"), "w") as f:
        json.dump({"file": path, "counts": counts, "missed": missed}, f, indent=1)
    return name, counts


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    files = sys.argv[2:]
    total = dict(records=0, passed=0, refused=0, wrong=0, other_engines=0)
    with ThreadPoolExecutor(max_workers=int(os.environ.get("JOBS", "4"))) as pool:
        for name, c in pool.map(lambda p: run_file(p, outdir), files):
            print("%-50s records %5d passed %5d refused %4d wrong %4d" % (
                name, c["records"], c["passed"], c["refused"], c["wrong"]))
            for k in total:
                total[k] += c[k]
    print("files %d records %d passed %d refused %d wrong %d (for other engines: %d)" % (
        len(files), total["records"], total["passed"], total["refused"], total["wrong"],
        total["other_engines"]))


if __name__ == "__main__":
    main()
