# Sourced by the example tests after they set $home and define fail. In a sanitizer build the
# programs a test runs (through scripts, pipes and command substitutions, not all of whose exit
# codes are looked at) write their address and leak reports into files of one folder instead of
# their error output; sanitizer_check fails the test for each report and shows it. Undefined
# behaviour stops the program with exit code 1 (the build does not recover from it), so the
# step that ran it fails. In an ordinary build the option is ignored and the folder stays empty.
sanitizer_logs=$home.sanitizer
rm -rf "$sanitizer_logs"
mkdir -p "$sanitizer_logs"
# intercept_tls_get_addr=0: the leak checker of the sanitizer runtimes up to GCC 13 and LLVM 16
# takes a dynamic thread-local block (a loaded server's thread-locals) that happens to start 16
# bytes into a page for an old glibc's block with a header, reads the allocator's bookkeeping
# before it as the block's bounds and crashes at exit scanning them ("Tracer caught signal 11").
# Where a block lands moves with any change to what a program allocates. With the option the
# blocks are still scanned: they and the thread's table of them are heap blocks the thread holds.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0:log_path=$sanitizer_logs/asan"

sanitizer_check() {
  local report
  for report in "$sanitizer_logs"/*; do
    [ -e "$report" ] || continue
    fail "sanitizer report $(basename "$report"):
$(cat "$report")"
  done
}
