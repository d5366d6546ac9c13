#!/usr/bin/env bash
# Makes the Windows zip from a Windows build tree (cpack -G ZIP) and checks what it carries:
# the programs, README with its pictures, the manual pages as text, and LICENSE byte for byte,
# which the licence asks to travel with every copy.
# Usage: check_win32_zip.sh BUILD_DIR SOURCE_DIR PROGRAM...
set -euo pipefail
build=$1 source=$2
shift 2
out=$(mktemp -d /tmp/pyrelle-zip.XXXXXX)
trap 'rm -rf "$out"' EXIT

(cd "$build" && cpack -G ZIP -B "$out" >/dev/null)
zips=("$out"/pyrelle-*.zip)
[[ -f ${zips[0]} ]] || { echo "cpack made no zip in $out" >&2; exit 1; }
zip=${zips[0]}
top=$(basename "$zip" .zip)
listing=$(zipinfo -1 "$zip")

bad=0
expect() {  # expect PATH: the zip holds $top/PATH
  if ! grep -qxF "$top/$1" <<<"$listing"; then
    echo "$(basename "$zip") lacks $top/$1" >&2
    bad=1
  fi
}
for program in "$@" README.md LICENSE doc/pyrelle-upload.1.txt; do expect "$program"; done
grep -q "^$top/docs/.*\.png$" <<<"$listing" || { echo "no pictures in $(basename "$zip")" >&2; bad=1; }
if ! unzip -p "$zip" "$top/LICENSE" | cmp -s - "$source/LICENSE"; then
  echo "LICENSE in $(basename "$zip") differs from the source's" >&2
  bad=1
fi
((bad == 0)) && echo "$(basename "$zip"): $(wc -l <<<"$listing") entries, LICENSE and programs in place"
exit "$bad"
