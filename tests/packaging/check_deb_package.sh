#!/usr/bin/env bash
# Makes the Debian packages from a finished build tree: pyrelle-upload (uploader and simulator,
# no Qt) and, with the window program, pyrelle. Checks each package's control fields, contents,
# documents, hardening and lintian's verdict, then unpacks both into one scratch root with
# dpkg -x and checks that what they install is complete, well formed and runs from there.
#
# Usage: check_deb_package.sh BUILD_DIR SOURCE_DIR VERSION WITH_QT(0|1) BUILT_UPLOAD BUILT_DEVICESIM
#   VERSION: the upstream version; the packages' version adds the Debian revision of the
#   latest entry of packaging/debian/changelog.
#   BUILT_UPLOAD, BUILT_DEVICESIM: the programs in the build tree; the installed copies must
#   answer exactly as they do.
# Every check prints one line; the script exits non-zero when any check failed.
set -uo pipefail

if (($# != 6)); then
  echo "usage: $0 BUILD_DIR SOURCE_DIR VERSION WITH_QT BUILT_UPLOAD BUILT_DEVICESIM" >&2
  exit 2
fi
build=$1 source=$2 version=$3 with_qt=$4 built_upload=$5 built_devicesim=$6

checks=0 failures=0
pass() { checks=$((checks + 1)); echo "ok:   $*"; }
fail() { checks=$((checks + 1)); failures=$((failures + 1)); echo "FAIL: $*"; }
note() { echo "NOTE: $*"; }
# check DESCRIPTION COMMAND...: one check that passes when the command succeeds.
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }
finish() {
  if ((failures == 0)); then
    echo "package checks: all $checks passed"
    exit 0
  fi
  echo "package checks: $failures of $checks failed"
  exit 1
}

for tool in cpack dpkg dpkg-deb dpkg-shlibdeps dpkg-parsechangelog desktop-file-validate groff \
  file gzip lintian readelf timeout; do
  if ! command -v "$tool" >/dev/null; then
    fail "tool $tool is missing (scripts/setup installs it)"
  fi
done
((failures == 0)) || finish

# Own scratch folder, so parallel runs and other tests never meet.
work=$(mktemp -d "${TMPDIR:-/tmp}/pyrelle-package.XXXXXX")
window_pid=
cleanup() {
  if [[ -n $window_pid ]]; then
    kill -KILL "$window_pid" 2>/dev/null
    wait "$window_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- the packages -----------------------------------------------------------------------------
changelog=$source/packaging/debian/changelog
deb_version=$(dpkg-parsechangelog -l "$changelog" -S Version)
check "the latest changelog entry ($deb_version) is for version $version" \
  test "${deb_version%-*}" = "$version" -a "$deb_version" != "$version"

# -B keeps cpack's staging folder and the results out of the build tree.
if ! (cd "$work" && timeout 240 cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out") \
  >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack -G DEB"
  finish
fi
pass "cpack -G DEB"

arch=$(dpkg --print-architecture)
packages=(pyrelle-upload)
if [[ $with_qt == 1 ]]; then
  packages+=(pyrelle)
else
  note "PYRELLE_WITH_QT is OFF: no window package pyrelle; its checks are left out"
fi
made=$(cd "$work/out" && find . -maxdepth 1 -name '*.deb' -printf '%P\n' | sort | tr '\n' ' ')
expected=$(for package in "${packages[@]}"; do echo "${package}_${deb_version}_$arch.deb"; done |
  sort | tr '\n' ' ')
if [[ $made != "$expected" ]]; then
  ls -l "$work/out"
  fail "cpack makes exactly: $expected(made: $made)"
  finish
fi
pass "cpack makes exactly: $expected"
deb() { echo "$work/out/${1}_${deb_version}_$arch.deb"; }

# depends_names PACKAGE: the package names its Depends field lists, one a line.
depends_names() {
  dpkg-deb --field "$(deb "$1")" Depends | tr ',|' '\n\n' | sed 's/^ *//; s/[ (].*//'
}
# files PACKAGE: the regular files and links it installs, one a line, sorted.
files() { dpkg-deb --fsys-tarfile "$(deb "$1")" | tar -t | grep -v '/$' | sed 's|^\./||' | sort; }

root=$work/root
for package in "${packages[@]}"; do
  file=$(deb "$package")
  field() { dpkg-deb --field "$file" "$1"; }
  check "$package: Package is $package" test "$(field Package)" = "$package"
  check "$package: Version is $deb_version" test "$(field Version)" = "$deb_version"
  check "$package: Architecture is $arch" test "$(field Architecture)" = "$arch"
  check "$package: Section is electronics" test "$(field Section)" = electronics
  description=$(field Description)
  check "$package: Description has a summary and a long text" \
    test "$(printf '%s\n' "$description" | wc -l)" -gt 2 -a \
    -n "$(printf '%s\n' "$description" | head -n1)"
  echo "      Depends: $(field Depends)"
  # Computed by dpkg-shlibdeps from the programs: the C++ runtime always.
  for needed in libc6 libstdc++6; do
    check "$package: Depends names $needed" grep -Fqx "$needed" < <(depends_names "$package")
  done

  # Debian's documents: machine-readable copyright made from LICENSE, the changelog.
  doc=usr/share/doc/$package
  copyright=$(dpkg-deb --fsys-tarfile "$file" | tar -xO "./$doc/copyright" 2>/dev/null)
  check "$package: $doc/copyright is in the machine-readable format" \
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    <<<"$copyright"
  holder=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
  check "$package: copyright names \"$holder\" under the Expat (MIT) licence" \
    bash -c 'grep -qx "Copyright: $2" <<<"$1" && grep -qx "License: Expat" <<<"$1"' _ \
    "$copyright" "$holder"
  licence_text=$(sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE" | sed 's/^$/./')
  stanza_text=$(sed -n '/^ Permission is hereby granted/,/^[^ ]/p' <<<"$copyright" | sed 's/^ //')
  check "$package: copyright holds the whole text of LICENSE" \
    test "$stanza_text" = "$licence_text"
  changes=$work/$package.changelog.gz
  dpkg-deb --fsys-tarfile "$file" | tar -xO "./$doc/changelog.Debian.gz" >"$changes" 2>/dev/null
  check "$package: $doc/changelog.Debian.gz is the Debian changelog" \
    cmp -s <(zcat "$changes" 2>/dev/null) "$changelog"
  # gzip -n: bytes 3 to 7 of the header (flags, time stamp) are zero, so no name, no time.
  check "$package: changelog.Debian.gz compressed without name or time stamp" \
    test "$(od -An -tx1 -j3 -N5 "$changes" | tr -d ' \n')" = 0000000000

  # lintian: neither errors nor warnings; overrides only for the fixed device texts.
  lintian_out=$(lintian --fail-on error,warning --display-info "$file" 2>"$work/lintian.err")
  status=$?
  printf '%s\n' "$lintian_out" | sed '/^$/d; s/^/      lintian | /'
  check "$package: lintian reports no error or warning (status $status)" \
    test "$status" = 0 -a -z "$(grep -E '^[EW]: ' <<<"$lintian_out")"
  check "$package: lintian matches every override to its finding" \
    test -z "$(grep -E 'mismatched-override' <<<"$lintian_out")"

  if ! dpkg -x "$file" "$root"; then
    fail "$package: dpkg -x into a scratch root"
    finish
  fi
  pass "$package: dpkg -x into a scratch root"
done

# The station package: no Qt anywhere, only the programs without a window.
depends=$(depends_names pyrelle-upload)
check "pyrelle-upload: Depends names no Qt package${depends:+ ($(tr '\n' ' ' <<<"$depends"))}" \
  test -z "$(grep -Ei '^(libqt|qt)' <<<"$depends")"
station_files=$(files pyrelle-upload)
check "pyrelle-upload: installs no desktop entry, icon or window program" \
  test -z "$(grep -E '^usr/share/(applications|icons)/|^usr/bin/pyrelle(-station)?$' <<<"$station_files")"
if [[ $with_qt == 1 ]]; then
  check "pyrelle: Depends names libqt6widgets6" grep -Fqx libqt6widgets6 < <(depends_names pyrelle)
  check "pyrelle: Depends names pyrelle-upload (= $deb_version)" \
    grep -Fq "pyrelle-upload (= $deb_version)" <<<"$(dpkg-deb --field "$(deb pyrelle)" Depends)"
  both=$(comm -12 <(files pyrelle) <<<"$station_files")
  check "no file is in both packages${both:+: $both}" test -z "$both"
fi

# --- programs ---------------------------------------------------------------------------------
programs=(pyrelle-devicesim pyrelle-upload)
if [[ $with_qt == 1 ]]; then
  programs=(pyrelle pyrelle-devicesim pyrelle-station pyrelle-upload)  # as ls sorts them
else
  note "PYRELLE_WITH_QT is OFF: no window program, desktop entry or icons;" \
    "those checks below run on the source files or are left out, as each line says"
fi
in_bin=$(cd "$root/usr/bin" 2>/dev/null && find . -mindepth 1 -printf '%P\n' | sort | tr '\n' ' ')
check "usr/bin holds exactly: ${programs[*]}" test "$in_bin" = "${programs[*]} "
fortified=()
for program in "${programs[@]}"; do
  path=$root/usr/bin/$program
  check "$program is an executable" test -f "$path" -a -x "$path"
  check "$program is stripped" bash -c 'file -b "$1" | grep -q ", stripped"' _ "$path"
  # Hardening, read from the ELF file as hardening-check does.
  header=$(readelf -hW "$path" 2>/dev/null) dynamic=$(readelf -dW "$path" 2>/dev/null)
  check "$program is a position-independent executable" \
    bash -c 'grep -Eq "Type: +DYN" <<<"$1" && grep -Eq "FLAGS_1.*PIE" <<<"$2"' _ "$header" "$dynamic"
  check "$program has full RELRO (GNU_RELRO segment, bound at start)" \
    bash -c 'readelf -lW "$1" | grep -q GNU_RELRO && grep -Eq "BIND_NOW|FLAGS_1.* NOW" <<<"$2"' _ \
    "$path" "$dynamic"
  symbols=$(readelf --dyn-syms -W "$path" 2>/dev/null)
  check "$program calls the stack protector" grep -q ' __stack_chk_fail' <<<"$symbols"
  if grep -Eq ' __[a-z0-9_]+_chk(@|$)' <<<"$symbols"; then fortified+=("$program"); fi
done
# A program whose libc calls all have sizes known to be safe at compile time calls no checked
# variant; the programs are built with the same flags, so one of them shows fortify was on.
check "the programs call fortified libc functions (${fortified[*]:-none does})" \
  test "${#fortified[@]}" -gt 0
for program in pyrelle-devicesim pyrelle-upload; do
  qt=$(readelf -dW "$root/usr/bin/$program" 2>/dev/null | grep NEEDED | grep -i qt)
  check "$program needs no Qt library${qt:+: $qt}" test -z "$qt"
done

# run WHAT EXPECTED_OUTPUT_FROM_BUILD_TREE COMMAND...: the installed program exits 0 and prints
# what the built one prints (both streams).
run_like_built() {
  local what=$1 built=$2; shift 2
  local expected actual status
  expected=$(timeout 20 "$built" "$@" 2>&1)
  actual=$(timeout 20 "$root/usr/bin/${built##*/}" "$@" 2>&1)
  status=$?
  if ((status != 0)); then
    printf '%s\n' "$actual"
    fail "$what exits 0 (got $status)"
  elif [[ -z $actual ]]; then
    fail "$what prints something"
  elif [[ $actual != "$expected" ]]; then
    printf -- '--- installed:\n%s\n--- build tree:\n%s\n' "$actual" "$expected"
    fail "$what prints the same as the build tree's copy"
  else
    printf '%s\n' "$actual" | sed 's/^/      | /'
    pass "$what"
  fi
}
run_like_built "usr/bin/pyrelle-upload --version" "$built_upload" --version
check "pyrelle-upload --version names version $version" \
  bash -c '"$1" --version 2>&1 | grep -Fq "$2"' _ "$root/usr/bin/pyrelle-upload" "$version"
run_like_built "usr/bin/pyrelle-devicesim --help" "$built_devicesim" --help

# check_window PROGRAM NAME ROLE: starts a window program on the offscreen platform, in a
# settings folder of its own, waits until its main window (called NAME, of the accessible role
# ROLE) is shown, then ends it.
# An offscreen window cannot be seen from outside; Qt's accessibility cache says when it is:
# at show it logs the window's interface, with the caption and without the "invisible" state.
check_window() {
  local program=$1 name=$2 role=$3 log=$work/window.log
  local shown="qt\\.accessibility\\.cache: insert .* name=\"$name\" role=$role "
  local what="usr/bin/${program##*/}"
  mkdir -p "$work/config" "$work/runtime" "$work/ports"
  chmod 700 "$work/runtime"
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen HOME="$work" \
    XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" PYRELLE_PORT_DIR="$work/ports" \
    QT_LOGGING_RULES="qt.accessibility.cache.debug=true" \
    "$program" >"$log" 2>&1 &
  window_pid=$!
  local tick
  for tick in $(seq 200); do  # 20 s at most
    grep -E "$shown" "$log" | grep -vq '"invisible' && break
    kill -0 "$window_pid" 2>/dev/null || break
    sleep 0.1
  done
  if grep -E "$shown" "$log" | grep -vq '"invisible'; then
    if kill -0 "$window_pid" 2>/dev/null; then
      kill -TERM "$window_pid"
      wait "$window_pid" 2>/dev/null
      window_pid=
      pass "$what shows its window on the offscreen platform"
    else
      wait "$window_pid"
      local status=$?
      window_pid=
      fail "$what stays open once its window is shown (ended with status $status)"
    fi
  elif kill -0 "$window_pid" 2>/dev/null; then
    tail -n 20 "$log"
    fail "$what shows its window on the offscreen platform within 20 s"
  else
    wait "$window_pid"
    local status=$?
    window_pid=
    tail -n 20 "$log"
    fail "$what shows its window on the offscreen platform (ended with status $status)"
  fi
}

# --- the window program on the offscreen platform ---------------------------------------------
if [[ $with_qt == 1 ]]; then
  check_window "$root/usr/bin/pyrelle" Pyrelle Dialog
  check_window "$root/usr/bin/pyrelle-station" "Pyrelle Station" Window
else
  note "PYRELLE_WITH_QT is OFF: no window program to start"
fi

# --- manual pages -----------------------------------------------------------------------------
# The day of the latest changelog entry, e.g. "Tue, 15 Dec 2026 09:00:00 +0000" -> 2026-12-15.
release_date=$(LC_ALL=C date -u -d "$(dpkg-parsechangelog -l "$changelog" -S Date |
  awk '{ print $2, $3, $4 }')" +%F)
for program in "${programs[@]}"; do
  page=$root/usr/share/man/man1/$program.1.gz
  if [[ ! -f $page ]]; then
    fail "manual page $program.1.gz installed"
    continue
  fi
  pass "manual page $program.1.gz installed"
  warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
  check "$program.1 formats without warnings${warnings:+: $warnings}" test -z "$warnings"
  title=$(zcat "$page" | awk '$1 == ".TH" { print tolower($2) " " $3; exit }')
  check "$program.1 is titled \"$program 1\" (got \"$title\")" test "$title" = "$program 1"
  dated=$(zcat "$page" | awk '$1 == ".TH" { gsub(/"/, "", $4); print $4; exit }')
  check "$program.1 is dated $release_date, the latest changelog entry's day (got \"$dated\")" \
    test "$dated" = "$release_date"
done
# Every long option the programs list in --help is described in their page.
for program in pyrelle-upload pyrelle-devicesim pyrelle-station; do
  page=$root/usr/share/man/man1/$program.1.gz
  [[ -f $page ]] || continue
  text=$(zcat "$page" | sed 's/\\-/-/g')
  options=$(timeout 20 "$root/usr/bin/$program" --help 2>&1 | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
  check "$program --help lists long options" test -n "$options"
  for option in $options; do
    check "$program.1 describes $option" grep -Fq -- "$option" <<<"$text"
  done
done

# --- desktop entries and icons ----------------------------------------------------------------
for entry in pyrelle.desktop pyrelle-station.desktop; do
  desktop=$root/usr/share/applications/$entry
  if [[ $with_qt == 1 ]]; then
    check "desktop entry $entry installed" test -f "$desktop"
  else
    check "no desktop entry $entry without the window programs" test ! -e "$desktop"
    desktop=$source/packaging/$entry
    note "validating the desktop entry from the source tree: $desktop"
    note "no icons to check: they are installed with the window programs only"
  fi
  [[ -f $desktop ]] || continue
  if output=$(desktop-file-validate "$desktop" 2>&1) && [[ -z $output ]]; then
    pass "desktop-file-validate accepts $entry"
  else
    printf '%s\n' "$output"
    fail "desktop-file-validate accepts $entry"
  fi
  key() { sed -n "s/^$1=//p" "$desktop" | head -n1; }
  exec_program=$(key Exec | cut -d' ' -f1)
  icon=$(key Icon)
  check "$entry names Development and Electronics" \
    grep -Eq '^Categories=(.*;)?Development;(.*;)?Electronics;' "$desktop"
  if [[ $with_qt == 1 ]]; then
    check "$entry runs an installed program ($exec_program)" \
      test -x "$root/usr/bin/$exec_program"
    hicolor=$root/usr/share/icons/hicolor
    check "$entry's icon $icon is installed scalable" \
      bash -c 'file -b "$1" | grep -q "SVG Scalable Vector Graphics image"' _ \
      "$hicolor/scalable/apps/$icon.svg"
    for size in 16 32 48; do
      check "$entry's icon $icon is installed at ${size}x$size" \
        bash -c 'file -b "$1" | grep -q "^PNG image data, $2 x $2,"' _ \
        "$hicolor/${size}x$size/apps/$icon.png" "$size"
    done
  fi
done

# --- udev rule --------------------------------------------------------------------------------
rules=$root/usr/share/pyrelle/udev/99-pyrelle-serial.rules
check "udev rule shipped under usr/share/pyrelle/udev" test -f "$rules"
check "nothing installed where udev would read it" \
  test ! -e "$root/lib/udev" -a ! -e "$root/usr/lib/udev" -a ! -e "$root/etc"
if [[ -f $rules ]]; then
  # udev compares sysfs IDs as text: they are four lower-case hex digits.
  bad=$(grep -vE '^\s*(#|$)' "$rules" |
    grep -E 'idVendor|idProduct|ID_MM_DEVICE_IGNORE' |
    grep -vE '^ATTRS\{idVendor\}=="[0-9a-f]{4}", ATTRS\{idProduct\}=="[0-9a-f]{4}", ENV\{ID_MM_DEVICE_IGNORE\}="1"$')
  check "every adapter line of the udev rule is well formed${bad:+: $bad}" test -z "$bad"
  check "udev rule marks adapters" grep -q 'ENV{ID_MM_DEVICE_IGNORE}="1"' "$rules"
  labels=$(grep -oE 'LABEL="[^"]+"' "$rules" | sed 's/LABEL=//' | sort -u)
  gotos=$(grep -oE 'GOTO="[^"]+"' "$rules" | sed 's/GOTO=//' | sort -u)
  check "every GOTO of the udev rule has its LABEL" test "$gotos" = "$labels"
fi

finish
