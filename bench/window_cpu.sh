#!/usr/bin/env bash
# The window's own CPU cost, at rest and while a task runs: starts the real program under Xvfb with Mesa's
# software renderer and reads its CPU time (all its threads, the renderer's included) from /proc over a
# measured span. The running task is an import whose file picker never answers (a stand-in zenity that
# sleeps), so the task's worker costs nothing and what is measured is the window alone.
# Usage: bench/window_cpu.sh [program] [seconds per measure]
# Prints one line per phase: "<phase>: <CPU seconds> over <seconds> s = <percent> % of one core".
set -euo pipefail
exe="${1:-build/bin/lumo-file-sorter}"
span="${2:-20}"
[ -x "$exe" ] || { echo "no program at $exe (build it first)" >&2; exit 1; }

work=$(mktemp -d /tmp/lumo-window-cpu.XXXXXX)
server_pid=""
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work"/{config,data,cache,runtime,bin}
chmod 700 "$work/runtime"
# The picker that never answers: the import task stays running for the whole measure.
cat >"$work/bin/zenity" <<EOF
#!/bin/sh
touch "$work/picker-open"
exec sleep 600
EOF
chmod +x "$work/bin/zenity"

exec 3< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ server_pid <&3
read -r display_number <&3 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display_number"
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime" PATH="$work/bin:$PATH" LIBGL_ALWAYS_SOFTWARE=1

"$exe" >"$work/program.log" 2>&1 &
program_pid=$!

window=""
for _ in $(seq 100); do
  window=$(xdotool search --name '^Lumo File Sorter$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no window; the program said:" >&2; cat "$work/program.log" >&2; exit 1; }
# Past start-up: the probe of the outside programs, the setup task and its first rescans.
sleep 5

ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$program_pid/stat"; }
measure() {
  local phase=$1 before after
  before=$(cpu_ticks)
  sleep "$span"
  after=$(cpu_ticks)
  awk -v p="$phase" -v t=$((after - before)) -v hz="$ticks_per_second" -v s="$span" \
    'BEGIN { printf "%s: %.2f CPU s over %d s = %.1f %% of one core\n", p, t / hz, s, 100 * t / hz / s }'
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
measure "at rest"

# "Import Media", the first button of the second step row, at the UI scale of 1 that Xvfb reports.
xdotool mousemove --window "$window" 40 40 click 1
for _ in $(seq 50); do
  [ -e "$work/picker-open" ] && break
  sleep 0.1
done
[ -e "$work/picker-open" ] || { echo "the import did not start" >&2; exit 1; }
xdotool mousemove --window "$window" 600 400
measure "task running"
echo "machine: load average $(cut -d' ' -f1-3 /proc/loadavg)"
