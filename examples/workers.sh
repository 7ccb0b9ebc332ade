# The job workers a demo run starts, sourced by scripts/demo.sh, examples/year.sh and
# examples/bureau.sh (each sets $home and $build first). They run in a session of their own, named
# in demo-workers.pid in the home, so that workers left running by a run killed outright are
# stopped by the next run before it does anything else.
workers_pid=$home/demo-workers.pid

# start_workers JOBS LOG: a worker process of JOBS workers, its lines added to LOG.
start_workers() {
  setsid "$build/bin/vosk-job" --worker --jobs "$1" >>"$2" 2>&1 &
  echo $! >"$workers_pid"
}

# stop_workers: asks the workers named in demo-workers.pid to stop, waits up to five seconds for
# their jobs to end, then kills what is left; a pid that is no longer a worker is left alone.
stop_workers() {
  local pid
  [ -f "$workers_pid" ] || return 0
  pid=$(cat "$workers_pid" 2>/dev/null || true)
  if [ -n "$pid" ] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -- 'vosk-job --worker'; then
    kill -TERM -- "-$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      kill -0 -- "-$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -KILL -- "-$pid" 2>/dev/null || true
  fi
  rm -f "$workers_pid"
}
