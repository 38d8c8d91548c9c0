#!/usr/bin/env bash
# Signs a package for the update checker with the maker's private key
# (ECDSA P-256, PEM): the detached signature the program fetches from the
# package's address + ".sig" and checks before it keeps the download.
#   scripts/sign-package.sh PRIVATE-KEY PACKAGE VERSION [SIGNATURE]
# VERSION is the "version" the update service's document will announce; the
# signature holds only for that version, so a package cannot be offered as
# another one. SIGNATURE defaults to PACKAGE.sig.
#
# The signed message is, byte for byte,
#   "Lumavera Sync " + the four version numbers joined by "." + "\n"
#   + the package's SHA-256 in lowercase hex + "\n"
# with the version read as the program reads it: the first four parts between
# dots, each its leading digits (0 when there are none, at most 2147483647),
# missing parts 0. So "0.2.0" is signed as "0.2.0.0".
set -euo pipefail

if [ $# -lt 3 ] || [ $# -gt 4 ]; then
    echo "usage: $0 PRIVATE-KEY PACKAGE VERSION [SIGNATURE]" >&2
    exit 2
fi

key="$1"
package="$2"
version="$3"
signature="${4:-$package.sig}"

fail() { echo "$0: $*" >&2; exit 1; }

[ -f "$key" ] || fail "no key file: $key"
[ -f "$package" ] || fail "no package: $package"

# Another kind of key would sign packages that every copy of the program refuses.
details="$(openssl pkey -in "$key" -noout -text 2>/dev/null)" || fail "not a private key openssl can read: $key"
grep -Eq 'prime256v1|P-256' <<< "$details" || fail "not an ECDSA P-256 key: $key"

number() {
    local digits="${1%%[!0-9]*}"
    digits="${digits#"${digits%%[!0]*}"}"
    if [ -z "$digits" ]; then
        echo 0
    elif [ ${#digits} -gt 10 ] || { [ ${#digits} -eq 10 ] && [[ "$digits" > 2147483647 ]]; }; then
        echo 2147483647
    else
        echo "$digits"
    fi
}

trimmed="$(sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' <<< "$version")"
parts=()
[ -n "$trimmed" ] && IFS='.' read -r -a parts <<< "$trimmed"
numbers="$(number "${parts[0]:-}").$(number "${parts[1]:-}").$(number "${parts[2]:-}").$(number "${parts[3]:-}")"

hash="$(openssl dgst -sha256 -r "$package" | cut -d ' ' -f 1)"
[ ${#hash} -eq 64 ] || fail "could not hash $package"

printf 'Lumavera Sync %s\n%s\n' "$numbers" "$hash" | openssl dgst -sha256 -sign "$key" -out "$signature"
echo "signed $package as Lumavera Sync $numbers into $signature"
