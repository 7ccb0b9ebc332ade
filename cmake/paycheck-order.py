#!/usr/bin/env python3
"""Writes cmake/paycheck-order.txt: the functions of the project's own libraries that a paycheck
runs, hottest first (by the instructions counted in each), for the linker to place together.

Make the profile from the benchmark with undemangled names, the payroll alone counted:
  valgrind --tool=callgrind --demangle=no --instr-atstart=no --toggle-collect='*PayEmployee*' \
      --callgrind-out-file=paycheck.cg build/bin/payroll_bench --employees=300 --no-floor
  python3 cmake/paycheck-order.py paycheck.cg > cmake/paycheck-order.txt

The list goes stale as the code changes (the linker passes over a name no library defines). To
see how stale, name the list and the linked libraries:
  python3 cmake/paycheck-order.py --missing cmake/paycheck-order.txt build/lib/libvosk_com.so ...
prints the list's names that none of them defines, one a line, and a count on standard error;
with --warn-above=PERCENT it prints only the count, as a warning when more than that share of the
list is missing (the build runs it so after linking the libraries).
"""
import collections
import re
import subprocess
import sys

OWN = re.compile(r"/lib(Vosk\w+|vosk_\w+)\.so$")


def main(path):
    names = {"ob": {}, "fn": {}}

    def name(table, text):
        # Callgrind compresses names: "(id) name" the first time, "(id)" after.
        m = re.match(r"\((\d+)\)(?:\s+(.*))?", text)
        if not m:
            return text
        if m.group(2) is not None:
            names[table][m.group(1)] = m.group(2)
        return names[table].get(m.group(1), "")

    obj = fn = None
    after_call = False
    cost = collections.Counter()
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            if line[0].isdigit() or line[0] in "+-*":
                # The line after calls= is the call's inclusive cost, not the function's own.
                if after_call:
                    after_call = False
                    continue
                parts = line.split()
                if len(parts) > 1 and obj and OWN.search(obj):
                    cost[fn] += int(parts[1])
                continue
            key, _, value = line.partition("=")
            if key == "ob":
                obj = name("ob", value)
            elif key == "cob":
                name("ob", value)
            elif key == "fn":
                fn = re.sub(r"'\d+$", "", name("fn", value))
            elif key == "cfn":
                name("fn", value)
            elif key == "calls":
                after_call = True
    for symbol, _ in sorted(cost.items(), key=lambda kv: (-kv[1], kv[0])):
        # Addresses without a symbol and the split-off cold parts stay where they are.
        if symbol and not symbol.startswith("0x") and not symbol.endswith(".cold"):
            print(symbol)


def defined_functions(library):
    # Every function the library's symbol table defines, local ones (anonymous namespaces, the
    # compiler's .isra/.constprop copies) included: the linker orders those by name too.
    out = subprocess.run(["nm", "--defined-only", library], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[1] in "tTwWi":
            names.add(parts[2])
    return names


def missing(args):
    warn_above = None
    if args and args[0].startswith("--warn-above="):
        warn_above = float(args[0].split("=", 1)[1])
        args = args[1:]
    if len(args) < 2:
        sys.exit("usage: paycheck-order.py --missing [--warn-above=PERCENT] LIST LIBRARY...")
    with open(args[0]) as f:
        listed = [line.strip() for line in f if line.strip()]
    defined = set()
    for library in args[1:]:
        defined |= defined_functions(library)
    gone = [name for name in listed if name not in defined]
    share = 100.0 * len(gone) / len(listed) if listed else 0.0
    summary = f"{len(gone)} of the {len(listed)} functions {args[0]} names are in none of the libraries ({share:.0f}%)"
    if warn_above is None:
        for name in gone:
            print(name)
        print(summary, file=sys.stderr)
    elif share > warn_above:
        print(f"warning: {summary}; the paycheck's code layout is stale: make the list again "
              f"(cmake/paycheck-order.py)", file=sys.stderr)


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "--missing":
        missing(sys.argv[2:])
    elif len(sys.argv) == 2:
        main(sys.argv[1])
    else:
        sys.exit("usage: paycheck-order.py CALLGRIND_OUT | --missing [--warn-above=PERCENT] LIST LIBRARY...")
