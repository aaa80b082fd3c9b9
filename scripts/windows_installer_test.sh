#!/usr/bin/env bash
# Installs the Windows installer silently into a wine prefix of its own (a temporary directory
# with its own wineserver, removed at the end) and uninstalls it, in rounds: for this user into
# the usual folder, for the machine (/AllUsers), for this user into a folder given by /D=, and
# with the PATH part ticked (/AddToPath) for the machine, for this user, and for a user whose
# PATH is too long to change. Each round checks the files, the Start-menu shortcut, the Apps &
# Features entry, the App Paths entry and PATH. The first also starts the installed Varnick.exe
# and, while its window is open, installs and uninstalls again, which must fail (status 2) and
# change nothing; then, with varnick-split.exe running from the folder, uninstalls, which must
# fail and keep the entry; it runs varnick-split.exe and leaves a settings file. The second
# starts Varnick.exe by its App Paths entry, as Win+R does. Each uninstall, run as Apps &
# Features runs it (QuietUninstallString), must leave the prefix's files as they were before,
# apart from the settings, PATH as it was, and nothing of ours in the registry.
#   scripts/windows_installer_test.sh build-windows/varnick-VERSION-win64-setup.exe
# The window needs an X server: DISPLAY's, or when DISPLAY is unset an Xvfb of its own.
# VARNICK_INSTALLER_SCREENSHOT=FILE.png saves the screen with the installed window on it.
set -euo pipefail
installer=$(realpath "$1")
started=$(date +%s)

work=$(mktemp -d "${TMPDIR:-/tmp}/varnick-installer.XXXXXX")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# winemenubuilder would turn the Start-menu shortcut into a .desktop file in the real $HOME.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
xvfb=""
finish() {
  timeout 60 wineserver -k 2>/dev/null || true
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 1' INT TERM  # a timeout above us still cleans up
fail() { echo "windows_installer_test: $*" >&2; exit 1; }

# Waits until COMMAND succeeds, for at most SECONDS.
poll() {
  local seconds=$1; shift
  local until=$(($(date +%s) + seconds))
  until "$@"; do
    [ "$(date +%s)" -lt "$until" ] || return 1
    sleep 0.2
  done
}

if [ -z "${DISPLAY:-}" ]; then
  # -displayfd: the server picks a free display and names it once it accepts clients.
  Xvfb -displayfd 7 -screen 0 1280x1024x24 -nolisten tcp 7>"$work/display" 2>/dev/null &
  xvfb=$!
  poll 30 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(cat "$work/display")"
fi

timeout 300 wine cmd /c exit >/dev/null 2>&1  # makes the prefix
# Every wait on wine below ends when the prefix's wineserver has no program left (it then
# writes the registry to user.reg and system.reg and exits).
settle() { timeout 120 wineserver -w || fail "wine programs still running after 120 s"; }
settle

win() { timeout 60 wine cmd /c echo "$1" | tr -d '\r'; }
unix() { timeout 60 winepath -u "$1" | tr -d '\r'; }
appdata=$(win '%APPDATA%')
localappdata=$(win '%LOCALAPPDATA%')
programfiles=$(win '%ProgramFiles%')
programdata=$(win '%ProgramData%')
settings="$(unix "$appdata")/Tolmar.ini"
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnick'

# What is in the prefix's C: drive: the state every uninstall must come back to.
snapshot() { (cd "$WINEPREFIX/drive_c" && find . -print | LC_ALL=C sort); }
settle
snapshot >"$work/before"

# Value NAME of registry key KEY (NAME empty: the key's default value), as `reg query` prints
# it; empty when there is none.
value() {
  local found=0
  if [ -z "$2" ]; then
    timeout 60 wine reg query "$1" /ve 2>/dev/null >"$work/value" || found=$?
  else
    timeout 60 wine reg query "$1" /v "$2" 2>/dev/null >"$work/value" || found=$?
  fi
  [ "$found" = 0 ] || return 0
  tr -d '\r' <"$work/value" | sed -n "s/^ *${2:-(Default)} *REG_[A-Z_]* *//p"
}
# Value NAME of the Apps & Features entry under ROOT (HKCU or HKLM).
entry() { value "$1\\$uninstall_key" "$2"; }
app_paths_key='Software\Microsoft\Windows\CurrentVersion\App Paths\Varnick.exe'
user_environment='HKCU\Environment'
machine_environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
# Sets the user's PATH value to $1, or removes it when $1 is empty.
set_user_path() {
  if [ -z "$1" ]; then
    timeout 60 wine reg delete "$user_environment" /v Path /f >/dev/null 2>&1 || true
  else
    timeout 60 wine reg add "$user_environment" /v Path /t REG_EXPAND_SZ /d "$1" /f >/dev/null 2>&1 ||
      fail "could not set the user's PATH"
  fi
}
machine_path=$(value "$machine_environment" Path)
[ -n "$machine_path" ] || fail "the prefix has no machine PATH"
# PATH values longer than the installer can read whole (75 entries, 1124 characters), and just
# too long to take the usual per-user folder (1023 characters with it and its ";" is the most).
long_path=$(printf 'C:\\Tools\\t%04d;' $(seq 1 75))
long_path=${long_path%;}
usual="$localappdata\\Programs\\Varnick"
full_path="C:\\$(head -c $((1024 - 1 - ${#usual} - 3)) /dev/zero | tr '\0' x)"

# Rounds: what the installer is given | the folder it must use | where the shortcut goes | the
# registry root of its entry | the PATH it may change (the user's or the machine's) | that PATH
# before (empty: no value) | whether the folder is added to it.
user_menu="$appdata\\Microsoft\\Windows\\Start Menu\\Programs"
machine_menu="$programdata\\Microsoft\\Windows\\Start Menu\\Programs"
rounds=(
  "/S|$usual|$user_menu|HKCU|user||no"
  "/S /AllUsers|$programfiles\\Varnick|$machine_menu|HKLM|machine|$machine_path|no"
  "/S /CurrentUser /AddToPath /D=C:\\Varnick Tools|C:\\Varnick Tools|$user_menu|HKCU|user|C:\\Before;C:\\After|yes"
  "/S /AllUsers /AddToPath|$programfiles\\Varnick|$machine_menu|HKLM|machine|$machine_path|yes"
  "/S /AddToPath|$usual|$user_menu|HKCU|user|$long_path|no"
  "/S /AddToPath|$usual|$user_menu|HKCU|user|$full_path|no"
)
files=(Varnick.exe varnick-split.exe quarnel-load.exe quarnel.dll README.txt LICENSE.txt
       quarnel.h quarnel.lib quarnel.def Uninstall.exe)
round_number=0
for round in "${rounds[@]}"; do
  IFS='|' read -r arguments folder menu root path_kind path_before path_added <<<"$round"
  round_number=$((round_number + 1))
  echo "windows_installer_test: installing with $arguments (PATH before: ${#path_before} characters)"
  if [ "$path_kind" = user ]; then
    path_key=$user_environment
    set_user_path "$path_before"
  else
    path_key=$machine_environment
  fi
  [ "$(value "$path_key" Path)" = "$path_before" ] || fail "$arguments: PATH is not as the round expects before it"
  # Split into words, which wine joins with spaces again: /D= takes the rest of the line,
  # unquoted, as the installer expects it.
  # shellcheck disable=SC2086
  timeout 120 wine "$installer" $arguments || fail "$arguments: setup failed"
  settle
  installed=$(unix "$folder")
  installed_uninstaller="$folder\\Uninstall.exe"
  for file in "${files[@]}"; do
    [ -f "$installed/$file" ] || fail "$arguments: $file not in $folder"
  done
  shortcut="$(unix "$menu")/Varnick.lnk"
  [ -f "$shortcut" ] || fail "$arguments: no Start-menu entry $menu\\Varnick.lnk"
  strings "$shortcut" | grep -qi 'Varnick\.exe' || fail "$arguments: the shortcut does not name Varnick.exe"

  version=$(timeout 60 wine "$folder\\varnick-split.exe" --version | tr -d '\r' | head -1 | awk '{print $2}')
  [ -n "$version" ] || fail "$arguments: the installed varnick-split.exe --version printed nothing"
  # The entry, value by value: name | expected (a sed pattern matched against the whole value).
  expected=(
    "DisplayName|Varnick"
    "DisplayVersion|${version//./\\.}"
    "Publisher|The Varnick developers"
    "DisplayIcon|${folder//\\/\\\\}\\\\Varnick\\.exe,0"
    "InstallLocation|${folder//\\/\\\\}"
    "UninstallString|\"${folder//\\/\\\\}\\\\Uninstall\\.exe\""
    "QuietUninstallString|\"${folder//\\/\\\\}\\\\Uninstall\\.exe\" /S"
    "EstimatedSize|0x[0-9a-f]\\{3,\\}"
    "NoModify|0x1"
    "NoRepair|0x1"
  )
  for pair in "${expected[@]}"; do
    name=${pair%%|*} pattern=${pair#*|}
    value=$(entry "$root" "$name")
    echo "$value" | grep -qx -- "$pattern" || fail "$arguments: $root entry $name is '$value', not /$pattern/"
  done

  [ "$(value "$root\\$app_paths_key" "")" = "$folder\\Varnick.exe" ] ||
    fail "$arguments: App Paths does not name $folder\\Varnick.exe"
  [ "$(value "$root\\$app_paths_key" Path)" = "$folder" ] || fail "$arguments: App Paths' Path is not $folder"
  expected_path=$path_before
  if [ "$path_added" = yes ]; then
    expected_path="$path_before;$folder"
  fi
  actual_path=$(value "$path_key" Path)
  [ "$actual_path" = "$expected_path" ] ||
    fail "$arguments: $path_kind PATH is '$actual_path', not '$expected_path'"
  if [ "$path_added" = yes ]; then
    # A console started now finds the programs by name, from any folder.
    found=$(cd / && timeout 60 wine cmd /c "cd /d C:\\ && varnick-split --version" | tr -d '\r' | head -1)
    [ "$found" = "varnick-split $version" ] || fail "$arguments: varnick-split on PATH printed '$found'"
  fi

  if [ "$round_number" = 1 ]; then
    timeout 120 wine "$folder\\Varnick.exe" >/dev/null 2>&1 &
    program=$!
    timeout 60 xdotool search --sync --name '^Nebulon ROM file splitter$' >/dev/null ||
      fail "no window from the installed Varnick.exe in 60 s"
    if [ -n "${VARNICK_INSTALLER_SCREENSHOT:-}" ]; then
      poll 10 xdotool search --onlyvisible --name '^Nebulon ROM file splitter$' >/dev/null || true
      import -window root "$VARNICK_INSTALLER_SCREENSHOT"
    fi
    # With the window open, neither installing over it nor uninstalling may go ahead: both fail
    # at once in silent mode, the files and the entry untouched. The uninstaller runs in place
    # (_?=), as its copy in %TEMP% would hide its exit status.
    (cd "$installed" && find . -type f -exec md5sum {} + | LC_ALL=C sort) >"$work/installed"
    status=0
    timeout 120 wine "$installer" /S || status=$?
    [ "$status" = 2 ] || fail "installing over the running window gave status $status, not 2"
    status=0
    timeout 60 wine "$installed_uninstaller" /S "_?=$folder" || status=$?
    [ "$status" = 2 ] || fail "uninstalling with the window open gave status $status, not 2"
    (cd "$installed" && find . -type f -exec md5sum {} + | LC_ALL=C sort) | cmp -s - "$work/installed" ||
      fail "installing or uninstalling with the window open changed the installed files"
    [ "$(entry "$root" DisplayName)" = Varnick ] || fail "uninstalling with the window open removed the entry"
    # taskkill without /f asks the window to close, as its close box does.
    timeout 60 wine taskkill /im Varnick.exe >/dev/null 2>&1 || fail "taskkill could not ask Varnick.exe to close"
    poll 30 bash -c "! kill -0 $program 2>/dev/null" || fail "Varnick.exe still running 30 s after it was asked to close"
    wait "$program" || fail "Varnick.exe exited with status $?"
    xdotool search --name '^Nebulon ROM file splitter$' >/dev/null && fail "the window is still there"
    settle
    # The user's settings, as the program writes them: they must outlive every uninstall.
    printf '[Settings]\r\nLastTargetDir=C:\\mame\\roms\r\n' >"$settings"
    cp "$settings" "$work/settings"

    # A program of ours still running from the folder (it has no window) holds its files: the
    # uninstall must fail and keep the uninstaller and the entry, so it can be run again.
    printf 'S107100001020304DE\nS9030000FC\n' >"$work/watched.s19"
    mkdir "$work/roms"
    (cd "$work" && exec timeout 120 wine "$folder\\varnick-split.exe" --watch --sound watched.s19 --target roms \
      >"$work/watch.txt" 2>&1) &
    watcher=$!
    poll 60 grep -q watching "$work/watch.txt" || fail "varnick-split.exe --watch did not start: $(cat "$work/watch.txt")"
    status=0
    timeout 60 wine "$installed_uninstaller" /S "_?=$folder" || status=$?
    [ "$status" = 2 ] || fail "uninstalling with varnick-split.exe running gave status $status, not 2"
    [ -f "$installed/Uninstall.exe" ] || fail "the failed uninstall removed Uninstall.exe"
    [ "$(entry "$root" DisplayName)" = Varnick ] || fail "the failed uninstall removed the entry"
    timeout 60 wine taskkill /f /im varnick-split.exe >/dev/null 2>&1 || fail "taskkill could not stop varnick-split.exe"
    wait "$watcher" || true
    settle
  fi
  if [ "$round_number" = 2 ]; then
    # As Win+R does: the name alone, from a folder without it and not on PATH.
    (cd / && timeout 60 wine start Varnick.exe) >/dev/null 2>&1 || fail "start Varnick.exe failed"
    timeout 60 xdotool search --sync --name '^Nebulon ROM file splitter$' >/dev/null ||
      fail "no window from Varnick.exe started by its App Paths entry in 60 s"
    timeout 60 wine taskkill /im Varnick.exe >/dev/null 2>&1 || fail "taskkill could not ask Varnick.exe to close"
    settle
  fi

  # As Apps & Features does: the quiet command of the entry. The uninstaller copies itself to
  # %TEMP% and returns at once; settle waits for the copy to finish.
  quiet=$(entry "$root" QuietUninstallString)
  uninstaller=$(echo "$quiet" | sed -n 's/^"\(.*\)" \/S$/\1/p')
  timeout 60 wine "$uninstaller" /S || fail "$arguments: uninstall failed"
  settle
  snapshot >"$work/after"
  # The uninstaller's copy in %TEMP% (~nsuN.tmp\Un.exe) cannot delete itself while it runs: it
  # leaves it to the system, for the next start; that is all that may be added.
  diff "$work/before" "$work/after" >"$work/changes" || true
  sed -n 's/^> /added /p' "$work/changes" |
    grep -v -e '^added \./users/[^/]*/AppData/Roaming/Tolmar\.ini$' -e '^added \./users/[^/]*/Temp/~nsu[0-9]*\.tmp\(/Un\.exe\)\?$' \
    >"$work/left" || true
  sed -n 's/^< /removed /p' "$work/changes" >>"$work/left"
  [ ! -s "$work/left" ] || fail "$arguments: the uninstall left the prefix changed:$(printf '\n'; cat "$work/left")"
  [ -z "$(entry "$root" DisplayName)" ] || fail "$arguments: the $root entry is still there"
  ! grep -qi 'varnick' "$WINEPREFIX/user.reg" "$WINEPREFIX/system.reg" ||
    fail "$arguments: the registry still names Varnick:$(grep -i varnick "$WINEPREFIX/user.reg" "$WINEPREFIX/system.reg")"
  cmp -s "$settings" "$work/settings" || fail "$arguments: the uninstall changed or removed $appdata\\Tolmar.ini"
  actual_path=$(value "$path_key" Path)
  [ "$actual_path" = "$path_before" ] || fail "$arguments: after the uninstall $path_kind PATH is '$actual_path', not '$path_before'"
done
set_user_path ""
echo "windows_installer_test: installed, ran and uninstalled in ${#rounds[@]} rounds, settings kept ($(($(date +%s) - started)) s)"
