#!/usr/bin/env bash
# Builds the Windows downloads: a zip with Varnick.exe (the window), quarnel.dll, its import
# library quarnel.lib and quarnel.def, quarnel.h, quarnel-load.exe and varnick-split.exe, their
# --help texts as README.txt and the licence; and beside it an installer of the same files
# (packaging/windows/varnick.nsi, made with makensis). Prints the zip's path; the installer's is
# the same with -setup.exe for .zip.
#   scripts/package-windows.sh          # build-windows/varnick-VERSION-win64.zip
#                                       # build-windows/varnick-VERSION-win64-setup.exe
# The help texts are the Windows programs' own, printed under wine in a wine prefix made for it
# and removed after it (they differ from the Linux build's where the systems do: the shell of
# --run, what ends its command).
# Signing: given QUARNEL_SIGN_CERT (the code-signing certificate and its chain, PEM) and
# QUARNEL_SIGN_KEY (its private key, PEM; QUARNEL_SIGN_PASSWORD_FILE names a file holding the
# key's password, if it has one), the programs, the DLL, the installer and its uninstaller are
# signed with osslsigncode (SHA-256). QUARNEL_SIGN_TIMESTAMP names an RFC 3161 time-stamping
# server whose time stamp each signature then carries, so that it stays valid after the
# certificate expires. Without a certificate nothing is signed.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${QUARNEL_WINDOWS_BUILD:-build-windows}
bash scripts/build-windows.sh >/dev/null

# Prints the --help text of the Windows program $1, with wine's CR LF line ends made LF. Its
# output goes to a file: a pipe would stay open as long as any helper process wine starts.
windows_help() {
  timeout 120 wine "$1" --help >"$help_dir/help.txt" 2>/dev/null
  tr -d '\r' <"$help_dir/help.txt"
}
help_dir=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-help.XXXXXX")
stop_help_wine() {
  WINEPREFIX="$help_dir/prefix" timeout 60 wineserver -k 2>/dev/null || true
  rm -rf "$help_dir"
}
trap stop_help_wine EXIT
mkdir "$help_dir/prefix"
export WINEPREFIX="$help_dir/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -p >/dev/null 2>&1  # one server for the prefix, up until -k; never on the output
timeout 300 wine cmd /c exit >/dev/null 2>&1  # makes the prefix

timeout 120 wine "$out/bin/varnick-split.exe" --version >"$help_dir/version.txt" 2>/dev/null
version=$(tr -d '\r' <"$help_dir/version.txt" | head -1 | awk '{print $2}')
name=varnick-$version-win64
stage="$out/package/$name"
rm -rf "$out/package"
mkdir -p "$stage"
cp "$out/bin/Varnick.exe" "$out/bin/quarnel.dll" "$out/bin/quarnel-load.exe" "$out/bin/varnick-split.exe" "$out/loader/quarnel.lib" \
  loader/quarnel.def loader/quarnel.h "$stage/"
x86_64-w64-mingw32-strip "$stage"/*.exe "$stage/quarnel.dll"

sign=()
if [ -n "${QUARNEL_SIGN_CERT:-}" ]; then
  sign=(osslsigncode sign -h sha256 -n "Varnick $version" -certs "$(realpath "$QUARNEL_SIGN_CERT")"
        -key "$(realpath "${QUARNEL_SIGN_KEY:?QUARNEL_SIGN_KEY must name the key of QUARNEL_SIGN_CERT}")")
  if [ -n "${QUARNEL_SIGN_PASSWORD_FILE:-}" ]; then
    sign+=(-readpass "$(realpath "$QUARNEL_SIGN_PASSWORD_FILE")")
  fi
  if [ -n "${QUARNEL_SIGN_TIMESTAMP:-}" ]; then
    sign+=(-ts "$QUARNEL_SIGN_TIMESTAMP")
  fi
fi
# The signing command, for this script and for makensis alike: `bash sign.sh FILE` signs FILE
# in place (osslsigncode writes a new file).
signer="$out/package/sign.sh"
if ((${#sign[@]})); then
  {
    echo 'set -e'
    printf '%q ' "${sign[@]}"
    echo '-in "$1" -out "$1.signed" >/dev/null'
    echo 'mv "$1.signed" "$1"'
  } >"$signer"
  for file in "$stage"/*.exe "$stage/quarnel.dll"; do
    bash "$signer" "$file"
  done
fi
{
  echo "Varnick $version for 64-bit Windows"
  echo
  echo "Varnick.exe is the window; varnick-split.exe and quarnel-load.exe run from a console."
  echo
  echo "quarnel.dll exports ParseMotorolaFile and ReadDataArray (see quarnel.h); link quarnel.lib,"
  echo "or make an import library from quarnel.def. Keep quarnel.dll beside the programs."
  echo
  echo "== varnick-split --help =="
  windows_help "$out/bin/varnick-split.exe"
  echo
  echo "== quarnel-load --help =="
  windows_help "$out/bin/quarnel-load.exe"
} | sed 's/$/\r/' >"$stage/README.txt"
if [ -f LICENSE ]; then
  sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
fi
rm -f "$out/$name.zip"
(cd "$out/package" && zip -qrX "../$name.zip" "$name")

# Warnings fail the build (-WX); makensis's own report goes to stderr, as stdout names the zip.
rm -f "$out/$name-setup.exe"
# The build folders may be given relative or absolute; makensis is given absolute paths.
outdir=$(realpath "$out")
signing=()
if ((${#sign[@]})); then
  # makensis signs the uninstaller before it packs it, and the installer last.
  signing=(-DSIGN="$outdir/package/sign.sh")
fi
makensis -WX -V2 "${signing[@]}" -DVERSION="$version" -DCOPYRIGHT="$(grep -m1 '^Copyright ' LICENSE)" -DSTAGE="$outdir/package/$name" -DICON="$outdir/window_win/varnick.ico" \
  -DOUTFILE="$outdir/$name-setup.exe" packaging/windows/varnick.nsi >&2
echo "$out/$name.zip"
