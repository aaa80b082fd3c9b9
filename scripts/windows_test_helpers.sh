# Sourced by the scripts that run the Windows programs under wine from the command line
# (scripts/windows_cli_test.sh, scripts/windows_loop_test.sh): running a program with a bound
# and reporting each check. The caller sets failures=0 and works in a directory of its own.

# Runs a Windows program with a bound; its output (wine's CR LF line ends made LF) goes to
# out.txt and err.txt, its exit status to $status. Output goes to files, never pipes: a pipe
# would stay open as long as any process wine starts.
win() {
  status=0
  timeout 60 wine "$@" >out.raw 2>err.raw || status=$?
  tr -d '\r' <out.raw >out.txt
  tr -d '\r' <err.raw >err.txt
}

# check NAME CONDITION...: reports NAME as passed or failed; a failure shows the start of the
# output (of $log instead of out.txt when set) and of err.txt.
check() {
  local name=$1
  shift
  if "$@"; then
    echo "ok   $name"
  else
    echo "FAIL $name"
    echo "     stdout: $(tr -d '\r' <"${log:-out.txt}" | head -c 400)"
    echo "     stderr: $(head -c 400 err.txt 2>/dev/null)"
    failures=$((failures + 1))
  fi
}

same() { [ "$1" = "$2" ]; }
has() { grep -qF -- "$2" "$1"; }

# Writes a.s19 and b.s19 in the current directory: two main-code sources of S1 records that load,
# every data byte 0xAA in one and 0xBB in the other, each ending with its S9 record.
write_two_sources() {
  python3 - <<'PY'
def s1(a, d):
    b = [len(d) + 3, a >> 8, a & 0xFF] + d
    return "S1" + "".join("%02X" % x for x in b) + "%02X\n" % (~sum(b) & 0xFF)
for name, value in (("a.s19", 0xAA), ("b.s19", 0xBB)):
    open(name, "w").write("".join(s1(a, [value] * 32) for a in range(0x6000, 0x10000, 32)) + "S9030000FC\n")
PY
}
