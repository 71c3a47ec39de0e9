#!/bin/sh
# install_test.sh BUILD_DIR PREFIX: installs BUILD_DIR stripped into a scratch DESTDIR and
# checks the installed tree. Exits 1 on the first fault, 77 when all ran but the unit could not
# be verified for want of systemd-analyze.
set -eu
build=$1
prefix=$2
root=$(mktemp -d "${TMPDIR:-/tmp}/orva-install.XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$root cmake --install "$build" --prefix "$prefix" --strip >"$root.log" 2>&1 ||
  { cat "$root.log" >&2; rm -f "$root.log"; fail "cmake --install"; }
rm -f "$root.log"
p=$root$prefix

for f in bin/orvaadmin bin/orvaadmin-cli bin/sslsetup \
  share/man/man1/orvaadmin.1.gz share/man/man1/orvaadmin-cli.1.gz share/man/man1/sslsetup.1.gz \
  share/bash-completion/completions/orvaadmin-cli share/zsh/vendor-completions/_orvaadmin-cli \
  lib/systemd/user/orvaadmin.service share/applications/orvaadmin.desktop \
  share/icons/hicolor/scalable/apps/orvaadmin.svg share/doc/orvaadmin/README.md; do
  [ -s "$p/$f" ] || fail "$prefix/$f is not installed"
done
ls "$p"/share/icons/hicolor/*/apps/orvaadmin.png >/dev/null 2>&1 ||
  echo "note: no PNG icons (rsvg-convert missing at build time)"

for program in orvaadmin orvaadmin-cli sslsetup; do
  [ -x "$p/bin/$program" ] || fail "$program is not executable"
  if readelf -S "$p/bin/$program" | grep -q '\.debug_info'; then
    fail "$program still carries debug information"
  fi
  file -b "$p/bin/$program" | grep -q ', stripped' || fail "$program: $(file -b "$p/bin/$program")"
done
"$p/bin/orvaadmin-cli" --version | grep -q '^orvaadmin-cli ' || fail "the installed orvaadmin-cli does not run"

unit=$p/lib/systemd/user/orvaadmin.service
exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
[ "$exec_start" = "$prefix/bin/orvaadmin-cli" ] || fail "ExecStart names '$exec_start'"
[ -x "$root$exec_start" ] || fail "ExecStart's program $exec_start is not installed"

bash -c '. "$1" && complete -p orvaadmin-cli' sh "$p/share/bash-completion/completions/orvaadmin-cli" \
  >/dev/null || fail "the bash completion does not load"
if command -v zsh >/dev/null 2>&1; then
  zsh -n "$p/share/zsh/vendor-completions/_orvaadmin-cli" || fail "the zsh completion does not parse"
fi

for page in orvaadmin orvaadmin-cli sslsetup; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$p/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page: $warnings"
  if command -v mandoc >/dev/null 2>&1; then
    lint=$(gzip -dc "$p/share/man/man1/$page.1.gz" | mandoc -Tlint -Wwarning 2>&1) ||
      fail "mandoc $page: $lint"
  fi
  LC_ALL=C.UTF-8 man -l "$p/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "^NAME" ||
    fail "man $page renders no NAME section"
done

if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$p/share/applications/orvaadmin.desktop" || fail "the desktop entry"
fi

command -v systemd-analyze >/dev/null 2>&1 || { echo "SKIP: no systemd-analyze to verify the unit"; exit 77; }
# Verified as it stands but for ExecStart, pointed into the scratch root where the program
# is, and with the scratch root's manual pages for its Documentation=.
mkdir "$root/verify"
sed "s|^ExecStart=$exec_start|ExecStart=$root$exec_start|" "$unit" >"$root/verify/orvaadmin.service"
verify=$(MANPATH=$p/share/man systemd-analyze verify "$root/verify/orvaadmin.service" 2>&1) ||
  fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
echo "installed tree under $prefix: ok"
