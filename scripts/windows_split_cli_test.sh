# varnick-split.exe under wine; sourced by scripts/windows_cli_test.sh, whose helpers it uses.

# A main-code source with data in every window of --main.
{
  for address in 6000 8000 A000 C000 E000; do
    printf 'S1%s\n' "$(python3 -c "
a=0x$address; d=[(a>>8)+i & 0xFF for i in range(16)]; b=[19,a>>8,a&0xFF]+d
print(''.join('%02X'%x for x in b)+'%02X'%(~sum(b)&0xFF))")"
  done
  echo S9030000FC
} >main.s19
mkdir roms
win "$split" --main main.s19 --target roms
check "split: writes the five ROM files" same "$status:$(LC_ALL=C ls roms | tr '\n' ' ')" \
  "0:136021.102 136021.104 136021.203 136021.206 136021.214 "
check "split: 136021.214 is 16 KiB" same "$(stat -c %s roms/136021.214)" "16384"
check "split: the report" has out.txt "  136021.102  0x8000-0x9FFF  whole file  written"
check "split: says which names it chose" has out.txt "have the classic names, as it holds none of the board's"

# Today's names, chosen or asked for by the board's other ROM files; the page kept across names.
win "$split" --names mame --sound main.s19 --target roms
check "split: --names mame" same "$status:$(LC_ALL=C ls roms | tr '\n' ' ')" \
  "0:136021-107.1jk 136021-208.1h 136021.102 136021.104 136021.203 136021.206 136021.214 "
mkdir mameroms && echo other >mameroms/136021-105.1l
cp roms/136021.214 mameroms/
win "$split" --page-hi main.s19 --target mameroms
check "split: auto follows the folder's other files" same "$status:$(LC_ALL=C ls mameroms | tr '\n' ' ')" \
  "0:136021-105.1l 136021.214 136021.214.1f "
check "split: ... and keeps the page of the old name" same \
  "$(head -c 8192 mameroms/136021.214.1f | md5sum)" "$(head -c 8192 roms/136021.214 | md5sum)"

# The names a ROM set's zip beside the target asks for (DIR.zip beside DIR, as MAME keeps a set):
# under a non-ASCII name, and deeper than the old limit of 260 characters.
echo other >136021-105.1l
zip -q board.zip 136021-105.1l
zipped=$'r\xc3\xb4ms'  # "rôms"
zipped_deep=$(python3 -c "print('/'.join(['z' * 45] * 7))")
mkdir -p "$zipped" "$zipped_deep"
cp board.zip "$zipped.zip"
cp board.zip "$zipped_deep.zip"
for target in "$zipped" "$zipped_deep"; do
  win "$split" --main main.s19 --target "$target"
  check "split: today's names, as the set's zip beside ${target:0:12}... holds them" \
    same "$status:$(LC_ALL=C ls "$target" | tr '\n' ' ')" \
    "0:136021.102.1hj 136021.104.1kl 136021.203.1jk 136021.206.1m 136021.214.1f "
done
win "$split" --quiet --compare "$zipped_deep.zip" --main main.s19 --target "$zipped_deep"
check "split: --compare reads a zip deeper than 260 characters" \
  same "$status:$(tail -1 out.txt)" "0:compared with $zipped_deep.zip: 0 same, 0 differ, 5 not in $zipped_deep.zip"

# Option errors name the option as typed; /? is help.
for row in "--quiet=yes|option '--quiet=yes' takes no value" "--watch=1|option '--watch=1' takes no value" \
  "--main|option '--main' needs a value" "--bogus|unknown option '--bogus'" "-x|unknown option '-x'"; do
  win "$split" "${row%%|*}"
  check "split: ${row%%|*} is a usage error" same "$status:$(head -1 err.txt)" "2:varnick-split: ${row#*|}"
done
win "$split" "/?"
check "split: /? is --help" same "$status:$(head -1 out.txt)" \
  "0:Usage: varnick-split [OPTIONS] [--main FILE] [--page-hi FILE] [--sound FILE]"

win "$split" --main missing.s19 --target roms
check "split: a failed load writes nothing" same "$status" "1"
check "split: ... and says why" has err.txt \
  "varnick-split: missing.s19: SSLex0101e: Error opening file, missing.s19, 2 (No such file or directory)"

# A target and a source deeper than the old limit of 260 characters.
deep=$(python3 -c "print('/'.join(['d' * 45] * 7))")
mkdir -p "$deep" && cp main.s19 "$deep/"
win "$split" --main "$deep/main.s19" --target "$deep"
check "split: paths longer than 260 characters" same "$status:$(ls "$deep" | wc -l)" "0:6"

# The plain words beside a Windows error number.
for case in "nofolder/x.s19:3:No such file or directory" "NUL:87:not a regular file" "folder:336:Is a directory"; do
  IFS=: read -r file number words <<<"$case"
  win "$split" --sound "$file" --target roms
  check "split: error $number is explained" has err.txt \
    "varnick-split: $file: SSLex0101e: Error opening file, $file, $number ($words)"
done

before=$(md5sum roms/136021.214)
# A device name in the ROM path (COM1 opens the serial port wherever it stands).
win "$split" --main main.s19 --target 'roms\COM1'
check "split: a device name in the ROM path fails" same "$status" "1"
check "split: the old ROM file is left byte for byte" same "$(md5sum roms/136021.214)" "$before"

mkdir -p roms2/136021.203
win "$split" --main main.s19 --target roms2
check "split: a directory in a ROM's place fails its row" has err.txt "136021.203 not written: not a regular file"
check "split: ... the other rows are written" same "$(ls roms2 | wc -l)" "5"

# A device in a ROM's place (wine shows a Unix link to /dev/null as one): its row fails, the
# link stays.
mkdir -p roms3 && ln -s /dev/null roms3/136021.104
win "$split" --main main.s19 --target roms3
check "split: a device in a ROM's place fails its row" has err.txt "136021.104 not written: not a regular file"
check "split: ... and stays as it was" same "$(readlink roms3/136021.104):$(ls roms3 | wc -l)" "/dev/null:5"

# Two processes splitting into one directory at once take turns on its lock: both land whole.
(timeout 20 wine "$split" --main main.s19 --target roms >hold1.txt 2>&1 &)
win "$split" --main main.s19 --page-hi main.s19 --target roms
check "split: splits into one directory take turns" same "$status" "0"

# Watch: the source rewritten is split again.
cp main.s19 watched.s19
(timeout 30 wine "$split" --watch --sound watched.s19 --target roms >watch.raw 2>&1 &)
for _ in $(seq 1 100); do grep -q "watching" watch.raw 2>/dev/null && break; sleep 0.1; done
sleep 0.5
cp good.s19 watched.s19.new && mv -f watched.s19.new watched.s19
for _ in $(seq 1 100); do grep -q "run 2" watch.raw 2>/dev/null && break; sleep 0.1; done
check "split: --watch splits a source replaced by a rename" grep -q "run 2: watched.s19 changed" watch.raw
sleep 0.5
cat main.s19 >watched.s19
for _ in $(seq 1 100); do grep -q "run 3" watch.raw 2>/dev/null && break; sleep 0.1; done
check "split: --watch splits a source rewritten in place" grep -q "run 3: watched.s19 changed" watch.raw

# A split killed at any moment leaves every ROM file whole, old or new; the next split removes
# the hidden files a killed one left and takes over its lock.
mkdir killroms
write_two_sources
timeout 60 wine "$split" --main a.s19 --target killroms >/dev/null 2>&1
torn=0
for delay in 0.05 0.15 0.25 0.35 0.5 0.7; do
  for source in b.s19 a.s19; do
    # wine becomes the Windows program's process: $! is the program itself, killed by this bound.
    wine "$split" --main "$source" --target killroms >/dev/null 2>&1 &
    sleep "$delay"
    kill -9 $! 2>/dev/null || true
    wait $! 2>/dev/null || true
    for rom in killroms/136021.*; do
      bytes=$(od -An -tx1 -v "$rom" | tr -s ' \n' '\n' | grep -v '^$' | sort -u | tr '\n' ' ')
      case "$(stat -c %s "$rom"):$bytes" in
        8192:"aa "|8192:"bb "|16384:"00 aa "|16384:"00 bb ") ;;
        *) torn=$((torn + 1)); echo "     torn: $rom $(stat -c %s "$rom") $bytes" ;;
      esac
    done
  done
done
check "split: a killed split leaves every ROM file whole" same "$torn" "0"
win "$split" --main b.s19 --target killroms
check "split: ... and the next one takes over" same "$status:$(ls -A killroms | grep -c '^\.')" "0:0"
