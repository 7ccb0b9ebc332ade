#!/usr/bin/env bash
# Checks that every include runs down the layers: the root CMakeLists.txt lists the layers in
# build order (VOSK_LAYERS), and a source file of one layer may include only files of its own
# layer or of the layers listed before it. A file belongs to the longest layer folder that holds
# it (employee/idl/... to employee/idl, employee/paycheck/... to employee). Each include that
# reaches a later layer is named with its file and line; the check fails if there is one.
# An include is resolved from the repository root first, then from the including file's folder;
# a root-relative include of a file that is not in the tree (a header generated at build time)
# still belongs to the layer its path names. Includes of files in no layer are left alone.
# Usage: layers_test.sh REPOSITORY-ROOT
set -u
root=${1:?usage: layers_test.sh REPOSITORY-ROOT}
cd "$root" || exit 2

# The layer order, one folder a line, comments left out.
mapfile -t layers < <(awk '
  /^[[:space:]]*set\(VOSK_LAYERS([[:space:]]|$)/ { inside = 1; sub(/.*set\(VOSK_LAYERS/, "") }
  inside {
    sub(/#.*/, "")
    done = sub(/\).*/, "")
    n = split($0, words, /[[:space:]]+/)
    for (i = 1; i <= n; i++) if (words[i] != "") print words[i]
    if (done) exit
  }' CMakeLists.txt)
if [ ${#layers[@]} -lt 2 ]; then
  echo "FAIL: no VOSK_LAYERS list found in CMakeLists.txt"
  exit 1
fi
folders=()
for layer in "${layers[@]}"; do [ -d "$layer" ] && folders+=("$layer"); done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf '%s\n' "${layers[@]}" > "$scratch/layers"
find . \( -path './build*' -o -path './.git' \) -prune -o -print | sed 's|^\./||' > "$scratch/tree"
find "${folders[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.inl' -o -name '*.ipp' \
    -o -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.idl' \) | sort -u > "$scratch/sources"
[ -s "$scratch/sources" ] || { echo "FAIL: no source files under the layers"; exit 1; }

# The files read are the layer order, every path of the tree, and the list of sources; each
# source is then read line by line.
awk '
  function normalise(path,    n, parts, out, k, i) {
    n = split(path, parts, "/"); k = 0
    for (i = 1; i <= n; i++) {
      if (parts[i] == "" || parts[i] == ".") continue
      if (parts[i] == "..") { if (k > 0) k--; continue }
      out[++k] = parts[i]
    }
    path = ""
    for (i = 1; i <= k; i++) path = path (i > 1 ? "/" : "") out[i]
    return path
  }
  # The index in the layer order of the longest layer folder holding PATH, or 0 for none.
  function layer_of(path,    i, best, len) {
    best = 0; len = 0
    for (i = 1; i <= count; i++)
      if ((path == layer[i] || index(path, layer[i] "/") == 1) && length(layer[i]) > len) {
        best = i; len = length(layer[i])
      }
    return best
  }
  # The file an include names: from the root, else from the including folder, else (a header
  # generated at build time) the root-relative path it names; "" for a file outside the tree.
  function resolve(text, dir,    first) {
    if (normalise(text) in exists) return normalise(text)
    if (normalise(dir "/" text) in exists) return normalise(dir "/" text)
    if (index(text, "/") > 0) { split(text, first, "/"); if (first[1] in top) return normalise(text) }
    return ""
  }
  function check(file,    from, dir, line, number, text, target, to) {
    from = layer_of(file)
    dir = file; sub(/\/[^\/]*$/, "", dir)
    number = 0
    while ((getline line < file) > 0) {
      number++
      if (!match(line, /^[[:space:]]*#[[:space:]]*(include|import)[[:space:]]*"[^"]+"/)) continue
      text = substr(line, RSTART, RLENGTH)
      sub(/^[^"]*"/, "", text); sub(/"$/, "", text)
      target = resolve(text, dir)
      if (target == "") continue
      to = layer_of(target)
      if (to == 0) continue
      checked++
      if (to > from) {
        printf "FAIL: %s:%d includes %s: %s is below %s\n", file, number, target, layer[from], layer[to]
        failures++
      }
    }
    close(file)
  }
  FILENAME == ARGV[1] { layer[++count] = $0; next }
  FILENAME == ARGV[2] { exists[$0] = 1; split($0, first, "/"); top[first[1]] = 1; next }
  { check($0); sources++ }
  END {
    printf "layers: %d, sources: %d, includes checked: %d, upward includes: %d\n", count, sources, checked, failures
    exit failures > 0
  }' "$scratch/layers" "$scratch/tree" "$scratch/sources"
