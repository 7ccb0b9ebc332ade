#!/usr/bin/env bash
# The layer check on a small tree of its own: the upward includes it must name (from the root,
# from the including folder, through "..", into a longer layer folder listed later, of a header
# generated at build time) and the ones it must pass (down, within a layer, system headers,
# files in no layer, a commented line), and its exit status both ways.
# Usage: layers_check_test.sh LAYERS-TEST-SCRIPT
set -u
check=${1:?usage: layers_check_test.sh LAYERS-TEST-SCRIPT}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

put() { mkdir -p "$tree/$(dirname "$1")"; printf '%s\n' "${@:2}" > "$tree/$1"; }
put CMakeLists.txt 'project(x)' 'set(VOSK_LAYERS' '  low' '  # a comment line' '  mid  # and one after' \
    '  mid/top' '  high)' 'set(OTHER low/x)'
put low/a.h '#pragma once' '#include <vector>' '#include "b.h"'
put low/b.h '#pragma once' '#include "low/a.h"'
put low/c.cpp '#include "low/a.h"' '#include "mid/m.h"' '// #include "high/h.h"'
put low/deep/d.cpp '#include "../a.h"' '#  include "../../high/h.h"'
put low/gen.cpp '#include "high/generated_i.h"'
put mid/m.h '#pragma once' '#include "low/a.h"' '#include "mid/top/t.h"' '#include "examples/e.h"'
put mid/top/t.h '#pragma once' '#include "mid/m.h"' '#include "high/h.h"'
put high/h.h '#pragma once' '#include "mid/top/t.h"' '#include "low/b.h"'
put examples/e.h '#include "high/h.h"'

out=$(bash "$check" "$tree")
status=$?
[ $status -eq 1 ] || fail "an upward include should fail the check, it exited $status"
expected="FAIL: low/c.cpp:2 includes mid/m.h: low is below mid
FAIL: low/deep/d.cpp:2 includes high/h.h: low is below high
FAIL: low/gen.cpp:1 includes high/generated_i.h: low is below high
FAIL: mid/m.h:3 includes mid/top/t.h: mid is below mid/top
FAIL: mid/top/t.h:3 includes high/h.h: mid/top is below high"
got=$(grep '^FAIL' <<< "$out")
[ "$got" = "$expected" ] || fail "the upward includes named:
$got
expected:
$expected"
grep -q 'layers: 4,' <<< "$out" || fail "the layer list read: $(tail -1 <<< "$out")"

# Once the upward includes are gone, the same tree passes.
put low/c.cpp '#include "low/a.h"'
put low/deep/d.cpp '#include "../a.h"'
put low/gen.cpp ''
put mid/m.h '#pragma once' '#include "low/a.h"'
put mid/top/t.h '#pragma once' '#include "mid/m.h"'
out=$(bash "$check" "$tree")
status=$?
[ $status -eq 0 ] || fail "a tree whose includes all run down should pass, it exited $status: $out"

# A root list without the layers is an error, not a pass.
put CMakeLists.txt 'project(x)'
bash "$check" "$tree" > /dev/null && fail "a CMakeLists.txt without VOSK_LAYERS should fail the check"

[ $failures -eq 0 ] && echo "the layer check names every upward include of its fixture"
[ $failures -eq 0 ]
