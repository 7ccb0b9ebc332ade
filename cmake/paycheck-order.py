#!/usr/bin/env python3
"""Writes cmake/paycheck-order.txt: the functions of the project's own libraries that a paycheck
runs, hottest first (by the instructions counted in each), for the linker to place together.

Make the profile from the benchmark with undemangled names, the payroll alone counted:
  valgrind --tool=callgrind --demangle=no --instr-atstart=no --toggle-collect='*PayEmployee*' \
      --callgrind-out-file=paycheck.cg build/bin/payroll_bench --employees=300 --no-floor
  python3 cmake/paycheck-order.py paycheck.cg > cmake/paycheck-order.txt
"""
import collections
import re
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


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: paycheck-order.py CALLGRIND_OUT")
    main(sys.argv[1])
