#!/usr/bin/env bash
# Checks a built Debian package of Glossmill: its file list, its programs,
# and its files with the programs that read them: desktop-file-validate,
# appstreamcli, lintian, man and bash. Prints each tool's output; fails on
# any error they report (lintian and appstreamcli warnings are printed, not
# failed).
# Usage: check_package.sh PACKAGE.deb
set -uo pipefail

deb=$1
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
section() { echo "== $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb cannot unpack $deb"
root=$work/root

section "file list (dpkg-deb -c)"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's,^\./,/,' | sort >"$work/list"
cat "$work/list"
expected=(
  /usr/bin/glossmill
  /usr/bin/glossmill-cli
  /usr/bin/glossmill-convert
  /usr/share/applications/glossmill.desktop
  /usr/share/applications/glossmill-convert.desktop
  /usr/share/metainfo/glossmill.metainfo.xml
  /usr/share/mime/packages/glossmill.xml
  /usr/share/man/man1/glossmill.1.gz
  /usr/share/man/man1/glossmill-cli.1.gz
  /usr/share/man/man1/glossmill-convert.1.gz
  /usr/share/bash-completion/completions/glossmill-cli
  /usr/share/bash-completion/completions/glossmill
  /usr/share/icons/hicolor/scalable/apps/glossmill.svg
  /usr/share/doc/glossmill/copyright
  /usr/share/doc/glossmill/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/glossmill.png")
done
for path in "${expected[@]}"; do
  grep -qxF "$path" "$work/list" || fail "missing from the package: $path"
done
# Nothing but those files and their folders.
while read -r path; do
  [[ $path == */ ]] && continue
  printf '%s\n' "${expected[@]}" | grep -qxF "$path" ||
    fail "unexpected file in the package: $path"
done <"$work/list"

section "control"
dpkg-deb -f "$deb" Package Version Architecture Section Maintainer Depends
[[ $(dpkg-deb -f "$deb" Depends) == *libqt6widgets6* ]] ||
  fail "Depends does not name the toolkit's library"
[[ $(basename "$deb") == glossmill_$(dpkg-deb -f "$deb" Version)_amd64.deb ]] ||
  fail "file name is not glossmill_<version>_amd64.deb"

section "programs"
for program in glossmill glossmill-cli glossmill-convert; do
  file "$root/usr/bin/$program"
  file "$root/usr/bin/$program" | grep -q ', stripped' ||
    fail "$program is not stripped"
  readelf -S "$root/usr/bin/$program" | grep -q '\.debug_' &&
    fail "$program carries debug information"
done
version=$(dpkg-deb -f "$deb" Version)
[[ $("$root/usr/bin/glossmill-cli" --version) == "glossmill-cli $version" ]] ||
  fail "glossmill-cli --version"
# The window prints its version without a display.
[[ $(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
  "$root/usr/bin/glossmill" --version) == "glossmill $version" ]] ||
  fail "glossmill --version without a display"
[[ $(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
  "$root/usr/bin/glossmill-convert" --version) == "glossmill-convert $version" ]] ||
  fail "glossmill-convert --version without a display"

section "desktop-file-validate"
for entry in glossmill glossmill-convert; do
  out=$(desktop-file-validate "$root/usr/share/applications/$entry.desktop" 2>&1)
  status=$?
  echo "$entry.desktop: ${out:-(no messages)}"
  [[ $status -eq 0 && -z $out ]] || fail "desktop-file-validate $entry.desktop"
  grep -qx 'MimeType=application/x-bgl;' \
    "$root/usr/share/applications/$entry.desktop" ||
    fail "$entry.desktop lists no BGL type"
done
grep -qx 'Exec=glossmill-convert %F' \
  "$root/usr/share/applications/glossmill-convert.desktop" ||
  fail "glossmill-convert.desktop does not pass the files"
grep -qx 'Exec=glossmill %f' "$root/usr/share/applications/glossmill.desktop" ||
  fail "the desktop entry does not pass the file"

section "update-desktop-database (the program that opens *.bgl)"
# Both entries declare the BGL type; with no mimeapps.list naming one (a
# package cannot own that shared file), file managers open a .bgl with the
# first of the desktop database's list, which is sorted by file name:
# glossmill-convert.desktop, the converter, before glossmill.desktop.
mkdir -p "$work/applications"
cp "$root/usr/share/applications/"*.desktop "$work/applications/"
out=$(update-desktop-database "$work/applications" 2>&1)
status=$?
echo "${out:-(no messages)}"
line=$(grep '^application/x-bgl=' "$work/applications/mimeinfo.cache")
echo "$line"
[[ $status -eq 0 && $line == "application/x-bgl=glossmill-convert.desktop;glossmill.desktop;" ]] ||
  fail "the converter is not the first program for application/x-bgl"

section "appstreamcli validate --no-net"
out=$(appstreamcli validate --no-net \
  "$root/usr/share/metainfo/glossmill.metainfo.xml" 2>&1)
echo "$out"
grep -q '^E:' <<<"$out" && fail "appstreamcli reports errors"

section "update-mime-database"
mkdir -p "$work/mime/packages"
cp "$root/usr/share/mime/packages/glossmill.xml" "$work/mime/packages/"
out=$(update-mime-database -V "$work/mime" 2>&1)
status=$?
echo "$out" | tail -n 3
[[ $status -eq 0 ]] || fail "update-mime-database rejects the file type"
grep -q 'application/x-bgl:\*\.bgl' "$work/mime/globs2" ||
  fail "no *.bgl glob in the database"
grep -c 'application/x-bgl' "$work/mime/magic" >/dev/null ||
  fail "no magic bytes in the database"

section "lintian"
out=$(lintian --display-info "$deb" 2>&1 |
  grep -v 'running with root privileges')
echo "${out:-(no tags)}"
grep -q '^E:' <<<"$out" && fail "lintian reports errors"

section "man -l"
for page in glossmill glossmill-cli glossmill-convert; do
  file=$root/usr/share/man/man1/$page.1.gz
  warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
  echo "$page(1): ${warnings:-no warnings}"
  [[ -z $warnings ]] || fail "man warns about $page(1)"
  MANWIDTH=80 man -l "$file" 2>/dev/null >"$work/$page.txt"
  [[ $(gzip -cd "$file" | head -c 3) == '.\"' ]] || fail "$page(1) unreadable"
done
# The pages name every option, format and exit status. Rendered pages use
# U+2010 for some hyphens; compare with plain ones.
sed -i 's/\xe2\x80\x90/-/g' "$work/glossmill-cli.txt" "$work/glossmill.txt" \
  "$work/glossmill-convert.txt"
for word in --keep-dollar --inside-terms --no-outside-terms --no-attachments \
  --save-dat --log --quiet --output-dir --to --info --source-encoding \
  --target-encoding --jobs --help --version tab jsonl stardict dsl mdict \
  FILE.TXT FILE.LOG FILE.MEMO.LOG FILE.dat NAME.tab NAME.jsonl NAME.ifo \
  NAME.idx NAME.syn NAME.dict.dz res/ NAME.dsl NAME.dsl.files/ \
  NAME.mdict.txt NAME.files/ NAME.ico mdx NAME.mdx NAME.mdd SIGINT SIGTERM \
  130; do
  grep -qF -- "$word" "$work/glossmill-cli.txt" ||
    fail "glossmill-cli(1) does not mention $word"
done
for status in 0 1 2 3 4 130; do
  grep -qE "^ +$status\$|^ +$status +[A-Z]" "$work/glossmill-cli.txt" ||
    fail "glossmill-cli(1) lists no exit status $status"
done
for word in --help --version FILE.TXT DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM; do
  grep -qF -- "$word" "$work/glossmill.txt" ||
    fail "glossmill(1) does not mention $word"
done

for word in --help --version FILE DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM \
  StarDict DSL "MDict source" "JSON Lines" "~/.stardict/dic/" Stop; do
  grep -qF -- "$word" "$work/glossmill-convert.txt" ||
    fail "glossmill-convert(1) does not mention $word"
done

section "bash completion"
for program in glossmill glossmill-cli; do
  bash -n "$root/usr/share/bash-completion/completions/$program" ||
    fail "bash -n rejects the completion of $program"
done
mkdir -p "$work/files/sub"
touch "$work/files/a.BGL" "$work/files/b.bgl" "$work/files/c.Bgl" \
  "$work/files/d.txt"
# Completes the words of a command line; prints the candidates, one a line.
complete_words() {
  local program=$1
  (
    cd "$work/files" || exit 1
    # shellcheck disable=SC1091
    source /usr/share/bash-completion/bash_completion
    # shellcheck disable=SC1090
    source "$root/usr/share/bash-completion/completions/$program"
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    "$(complete -p "$program" | sed -E 's/.*-F ([^ ]+) .*/\1/')" \
      "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
  )
}
check_completion() {
  local expected=$1
  shift
  local got
  got=$(complete_words "$@" | tr '\n' ' ')
  echo "$* -> $got"
  [[ $got == "$expected" ]] || fail "completing '$*': expected '$expected'"
}
check_completion "dsl " glossmill-cli --to d
check_completion "dsl jsonl mdict mdx stardict tab " glossmill-cli --to ''
check_completion "--no-attachments --no-outside-terms " glossmill-cli --no
check_completion "a.BGL b.bgl c.Bgl sub " glossmill-cli ''
check_completion "sub " glossmill-cli -o ''
check_completion "a.BGL b.bgl c.Bgl sub " glossmill ''
check_completion "--help " glossmill --h

if [[ $failures -gt 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "every check passed"
