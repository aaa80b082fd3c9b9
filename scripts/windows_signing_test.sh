#!/usr/bin/env bash
# Checks the signing step of scripts/package-windows.sh with a throw-away certificate authority
# and code-signing certificate made here by openssl (its key kept under a password), removed at
# the end: the download ZIP, built without a certificate, is unsigned; built with one, the
# programs, the DLL (in the staged folder and in the zip), the installer and the uninstaller it
# installs verify against that authority with osslsigncode, and against another one they do not;
# each signature carries a time stamp from a time-stamping authority run on this machine for the
# test (scripts/timestamp_authority.py, its certificate from the same test authority).
# The uninstaller is installed silently into the WINEPREFIX of a running wineserver
# (scripts/test-windows.sh) and removed again. Leaves the download built signed.
#   scripts/windows_signing_test.sh build-windows/varnick-VERSION-win64.zip
set -euo pipefail
zip=$(realpath "$1")
cd "$(dirname "$0")/.."
out=${QUARNEL_WINDOWS_BUILD:-build-windows}
work=$(mktemp -d "${TMPDIR:-/tmp}/varnick-signing.XXXXXX")
authority_pid=
trap '[ -z "$authority_pid" ] || kill "$authority_pid" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# Returns 0 when FILE carries a signature that verifies against the authority CA.
verifies() { osslsigncode verify -CAfile "$2" -in "$1" >"$work/verify.txt" 2>&1; }

# Makes the certificate authority NAME: NAME.pem and its key NAME.key.
authority() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/$1.key" -out "$work/$1.pem" -days 2 \
    -subj "/CN=Varnick test authority $1" -addext basicConstraints=critical,CA:true \
    -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
authority test
authority other
echo "a throw-away password" >"$work/password"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -aes-256-cbc -pass "file:$work/password" \
  -out "$work/signer.key" 2>/dev/null
openssl req -new -key "$work/signer.key" -passin "file:$work/password" -subj "/CN=Varnick test signer" \
  -out "$work/signer.csr" 2>/dev/null
printf 'basicConstraints=CA:false\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
  >"$work/signer.ext"
openssl x509 -req -in "$work/signer.csr" -CA "$work/test.pem" -CAkey "$work/test.key" -CAcreateserial \
  -days 2 -extfile "$work/signer.ext" -out "$work/signer.pem" 2>/dev/null
cat "$work/signer.pem" "$work/test.pem" >"$work/chain.pem"

# The time-stamping authority: its certificate, and the server, listening once its port is known.
openssl req -new -newkey rsa:2048 -nodes -keyout "$work/tsa.key" -subj "/CN=Varnick test time stamps" \
  -out "$work/tsa.csr" 2>/dev/null
printf 'basicConstraints=CA:false\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' \
  >"$work/tsa.ext"
openssl x509 -req -in "$work/tsa.csr" -CA "$work/test.pem" -CAkey "$work/test.key" -CAcreateserial \
  -days 2 -extfile "$work/tsa.ext" -out "$work/tsa.pem" 2>/dev/null
echo 01 >"$work/tsa.serial"
printf '[ tsa ]\ndefault_tsa = tsa_config\n[ tsa_config ]\nserial = %s\ncrypto_device = builtin\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha1, sha256, sha384, sha512\naccuracy = secs:1\ness_cert_id_alg = sha256\n' \
  "$work/tsa.serial" >"$work/tsa.cnf"
python3 scripts/timestamp_authority.py "$work/tsa.port" "$work" openssl ts -reply -config "$work/tsa.cnf" \
  -signer "$work/tsa.pem" -inkey "$work/tsa.key" -chain "$work/test.pem" 2>"$work/tsa.log" &
authority_pid=$!
for _ in $(seq 100); do
  [ -f "$work/tsa.port" ] || ! kill -0 "$authority_pid" 2>/dev/null || sleep 0.1
done
[ -f "$work/tsa.port" ] || { cat "$work/tsa.log"; fail "the time-stamping authority did not start"; }
timestamps="http://127.0.0.1:$(cat "$work/tsa.port" 2>/dev/null)"

name=$(basename "${zip%.zip}")
files=(Varnick.exe varnick-split.exe quarnel-load.exe quarnel.dll)
mkdir "$work/unsigned"
unzip -q "$zip" -d "$work/unsigned"
for path in "${files[@]/#/$work/unsigned/$name/}" "${zip%.zip}-setup.exe"; do
  ! verifies "$path" "$work/test.pem" || fail "$path is signed without a certificate given"
done

zip=$(QUARNEL_SIGN_CERT="$work/chain.pem" QUARNEL_SIGN_KEY="$work/signer.key" \
  QUARNEL_SIGN_PASSWORD_FILE="$work/password" QUARNEL_SIGN_TIMESTAMP="$timestamps" \
  bash scripts/package-windows.sh 2>"$work/package.txt") ||
  { cat "$work/package.txt"; fail "the signed build failed"; }
stage="$out/package/$name"
installer="${zip%.zip}-setup.exe"
mkdir "$work/zip"
unzip -q "$zip" -d "$work/zip"
for file in "${files[@]}"; do
  for path in "$stage/$file" "$work/zip/$name/$file"; do
    verifies "$path" "$work/test.pem" || fail "$path is not signed: $(tail -3 "$work/verify.txt")"
  done
  ! verifies "$stage/$file" "$work/other.pem" || fail "$file verifies against another authority"
done
verifies "$installer" "$work/test.pem" || fail "the installer is not signed: $(tail -3 "$work/verify.txt")"
grep -q "Varnick test signer" "$work/verify.txt" || fail "the installer's signer is not the test certificate"
for path in "$installer" "$stage/varnick-split.exe" "$stage/quarnel.dll"; do
  osslsigncode verify -CAfile "$work/test.pem" -TSA-CAfile "$work/test.pem" -in "$path" >"$work/verify.txt" 2>&1 &&
    grep -q "Timestamp Server Signature verification: ok" "$work/verify.txt" ||
    fail "$path carries no time stamp that verifies: $(grep -i timestamp "$work/verify.txt" | head -3)"
done

# The uninstaller is written by the installer on the target machine: install to see it.
folder='C:\varnick-signing-test'
timeout 120 wine "$installer" /S "/D=$folder" || fail "the signed installer failed"
uninstaller="$(winepath -u "$folder" | tr -d '\r')/Uninstall.exe"
verifies "$uninstaller" "$work/test.pem" || fail "the uninstaller is not signed: $(tail -3 "$work/verify.txt")"
timeout 60 wine "$folder\\Uninstall.exe" /S "_?=$folder" || fail "the signed uninstaller failed"
rm -rf "$(dirname "$uninstaller")"
timeout 60 wine reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnick' /f >/dev/null 2>&1 || true

if ((failures)); then
  echo "windows_signing_test: $failures failed"
  exit 1
fi
echo "windows_signing_test: unsigned without a certificate; programs, DLL, installer and uninstaller signed and time-stamped with one"
