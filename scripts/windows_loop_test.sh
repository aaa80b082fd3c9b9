#!/usr/bin/env bash
# varnick-split.exe's --run and --watch --run under wine: the command's status without --watch;
# with it, a stand-in emulator (test_support/stand_in_emulator_win.cc, which starts a child)
# started again once per good round, a round held while a writer holds its source open
# (test_support/source_writer_win.cc), a bad round leaving the emulator running, and nothing of
# it left once Ctrl-C or a kill ends varnick-split. Needs
# WINEPREFIX with a running wineserver (scripts/test-windows.sh). Every wait is bounded.
#   scripts/windows_loop_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
split="$build/bin/varnick-split.exe"
work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-winloop.XXXXXX")
cd "$work"
failures=0
watcher=
finish() {
  if [ -n "$watcher" ]; then kill -9 "$watcher" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT

source "$here/windows_test_helpers.sh"

# wait_for SECONDS COMMAND...: waits until COMMAND succeeds, at most SECONDS; false after that.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

# The Windows path of a file here.
winpath() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# The stand-in emulators that have started: one file each, "PID CHILD_PID".
starts() { find starts -name 'start-*.txt' 2>/dev/null | wc -l; }
starts_are() { [ "$(starts)" = "$1" ]; }
# The wine processes still running the stand-in emulator, as winedbg lists them.
emulators_left() {
  timeout 60 winedbg --command "info proc" >procs.raw 2>/dev/null || true
  grep -c 'stand-in-emulator' procs.raw || true
}
emulators_left_are() { [ "$(emulators_left)" = "$1" ]; }
# The line holding `text` in the log, counted.
log_count() { grep -c -- "$2" "$1" 2>/dev/null || true; }

# Sources: a good main code, a second good one and one that does not load.
write_two_sources
echo S107100001020304DF >bad.s19
mkdir roms starts
emulator="\"$(winpath "$build/bin/stand-in-emulator.exe")\" \"$(winpath "$work/starts")\""

win "$split" --help
# The help's lines joined, as grep -F takes a pattern's lines for patterns of their own.
check "loop: --help names cmd.exe /c" has <(tr '\n' '|' <out.txt) "COMMAND with|                    cmd.exe /c and exit with its status"

# Without --watch: the command's status is varnick-split's.
for code in 0 3; do
  win "$split" --main a.s19 --target roms --run "exit $code"
  check "loop: --run exits with the command's status $code" same "$status" "$code"
done
win "$split" --main bad.s19 --target roms --run "exit 3"
check "loop: --run after a failed split exits 1" same "$status:$(log_count err.txt 'not starting exit 3')" "1:1"
win "$split" --main a.s19 --target roms --run "echo from the command& exit 4"
check "loop: --run's command writes where varnick-split writes" same "$status:$(log_count out.txt '^from the command$')" "4:1"

# --watch --run: the emulator starts after the first run and again after each good round.
cp a.s19 watched.s19
log=watch.raw
wine "$split" --watch --main watched.s19 --target roms --run "$emulator" >watch.raw 2>err.txt &
watcher=$!
wait_for 60 grep -q "watching" watch.raw || true
check "watch: the emulator starts after the first run" wait_for 60 starts_are 1

# A writer that holds the source open holds the round back, however long it is quiet.
timeout 120 wine "$build/bin/source-writer.exe" watched.s19 b.s19 cue >writer.txt 2>&1 &
writer=$!
half=$(($(stat -c %s b.s19) / 2))
size_is() { [ "$(stat -c %s "$1")" = "$2" ]; }
check "watch: the writer wrote half of the source and holds it" wait_for 60 size_is watched.s19 "$half"
sleep 2  # more than the settle time and the writers' quiet time: a round would have come
check "watch: no round while the writer holds the source" same "$(log_count watch.raw 'run 2'):$(starts)" "0:1"
touch cue
wait "$writer" || true
check "watch: the round comes once the writer closed it" wait_for 60 has watch.raw "run 2: watched.s19 changed"
check "watch: ... and the emulator starts again" wait_for 60 starts_are 2
check "watch: ... after the old one stopped" has watch.raw "stopped $emulator"
check "watch: ... with the child it started" wait_for 30 emulators_left_are 2

# A source that does not load: the emulator keeps running on the last good ROM files.
cp bad.s19 watched.s19.new && mv -f watched.s19.new watched.s19
check "watch: a bad round is split" wait_for 60 has watch.raw "run 3: watched.s19 changed"
check "watch: ... and says the emulator keeps running" wait_for 30 has err.txt "keeps running on the last good ROM files"
check "watch: ... which it does" same "$(starts):$(emulators_left)" "2:2"

# Ctrl-C ends varnick-split and the whole tree of the emulator. Wine turns SIGINT to the
# program's process (wine becomes the program: $! is it) into the console's Ctrl-C.
kill -INT "$watcher"
check "watch: Ctrl-C ends varnick-split" wait_for 60 eval '! kill -0 "$watcher" 2>/dev/null'
status=0
wait "$watcher" || status=$?
watcher=
check "watch: ... with the status of its last run, which failed" same "$status" "1"
check "watch: ... and says it stopped the emulator" has watch.raw "stopped $emulator"
check "watch: nothing of the emulator is left" wait_for 30 emulators_left_are 0

# Without --watch, Ctrl-C ends the command and varnick-split with Windows's status for it
# (0xC000013A, of which the exit status seen here is the low byte).
wine "$split" --main a.s19 --target roms --run "$emulator" >run.raw 2>err.txt &
watcher=$!
check "run: the emulator starts" wait_for 60 starts_are 3
kill -INT "$watcher"
status=0
wait "$watcher" || status=$?
watcher=
log=run.raw
check "run: Ctrl-C ends it with 0xC000013A" same "$status" "$((0xC000013A & 0xFF))"
check "run: nothing of the emulator is left" wait_for 30 emulators_left_are 0

# varnick-split killed outright: its job, closed with it, takes the emulator's tree.
wine "$split" --main a.s19 --target roms --run "$emulator" >run.raw 2>err.txt &
watcher=$!
check "kill: the emulator starts" wait_for 60 starts_are 4
check "kill: ... with its child" wait_for 30 emulators_left_are 2
kill -9 "$watcher"
wait "$watcher" 2>/dev/null || true
watcher=
check "kill: nothing of the emulator is left" wait_for 30 emulators_left_are 0
log=

if ((failures)); then
  echo "windows_loop_test: $failures failed"
  exit 1
fi
echo "windows_loop_test: all passed"
