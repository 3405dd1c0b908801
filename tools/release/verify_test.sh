#!/bin/sh
# Checks `tallowmere-release verify` against packages signed by minisign itself:
# a good signature, a tampered package and a signature of another key.
set -u
tool="$1"
command -v minisign >/dev/null || { echo "minisign is not installed"; exit 1; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
check() {  # check NAME EXPECTED_STATUS EXPECTED_TEXT ARGS...
  name=$1 want_status=$2 want_text=$3
  shift 3
  out=$("$tool" "$@" 2>&1)
  status=$?
  if [ "$status" -ne "$want_status" ]; then
    echo "FAIL $name: exit $status, expected $want_status ($out)"; failures=$((failures + 1))
  elif ! printf '%s' "$out" | grep -qF -- "$want_text"; then
    echo "FAIL $name: output '$out' lacks '$want_text'"; failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# Throwaway keys without a password (-W).
minisign -G -W -p one.pub -s one.key >/dev/null || exit 1
minisign -G -W -p two.pub -s two.key >/dev/null || exit 1
head -c 5000 /dev/urandom > package.tar.gz
printf 'package payload\n' >> package.tar.gz
minisign -S -s one.key -m package.tar.gz -x package.sig >/dev/null || exit 1
minisign -S -s two.key -m package.tar.gz -x other.sig >/dev/null || exit 1
cp package.tar.gz tampered.tar.gz
printf 'x' >> tampered.tar.gz

check "signed by the key" 0 "Signature ok" verify package.tar.gz package.sig one.pub
check "tampered package" 1 "The signature verification failed" verify tampered.tar.gz package.sig one.pub
check "other key" 1 "The signature was created with a different key than the one provided" \
  verify package.tar.gz other.sig one.pub
check "missing file" 1 "Cannot read" verify package.tar.gz missing.sig one.pub
check "bad usage" 2 "usage:" verify package.tar.gz package.sig

[ "$failures" -eq 0 ]
