#!/usr/bin/env bash
# What `make install` and `make package` deliver, in scratch folders: the
# install rules put the programs, manual pages and completions under a
# staging root; the Debian package declares its libraries and, unpacked
# into a scratch root, runs from there and has its manual page found.
#
# Needs $BUILD_DIR (a configured and built tree) and $SOURCE_DIR.
set -u
: "${BUILD_DIR:?}" "${SOURCE_DIR:?}"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The programs under ROOT (a prefix) work: help, a drive image and the
# sample files, the manual page found by man, the completion loading.
check_tree() {
  local what=$1 root=$2 f
  for f in bin/quorvex bin/quorvex-drive share/man/man1/quorvex.1 share/man/man1/quorvex-drive.1 \
           share/bash-completion/completions/quorvex share/bash-completion/completions/quorvex-drive; do
    [[ -e $root/$f ]] || fail "$what: no $f"
  done
  "$root/bin/quorvex" --help | head -n 1 | grep -q '^usage: quorvex ' || fail "$what: quorvex --help"
  "$root/bin/quorvex-drive" create "$work/$what.drive" || fail "$what: quorvex-drive create"
  "$root/bin/quorvex-drive" samples "$work/$what-samples" && [[ -s $work/$what-samples/EEPR8053.XXX ]] ||
    fail "$what: quorvex-drive samples"
  local page
  page=$(MANPATH=$root/share/man man -w quorvex 2>&1)
  [[ $page == "$root/share/man/man1/quorvex.1"* ]] || fail "$what: man -w quorvex gave '$page'"
  bash -c ". '$root/share/bash-completion/completions/quorvex-drive' && complete -p quorvex quorvex-drive" \
    >/dev/null 2>&1 || fail "$what: the completions do not load"
}

DESTDIR=$work/stage cmake --install "$BUILD_DIR" --prefix /opt/quorvex >"$work/install.log" 2>&1 ||
  fail "cmake --install: $(tail -n 3 "$work/install.log")"
check_tree installed "$work/stage/opt/quorvex"

if cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
  deb=$(ls "$work"/package/quorvex_*.deb)
  depends=$(dpkg-deb -f "$deb" Depends)
  [[ $depends == *libiscsi* && $depends == *libncursesw* ]] || fail "the package depends on '$depends'"
  dpkg -x "$deb" "$work/root" || fail "dpkg -x"
  check_tree packaged "$work/root/usr"
else
  fail "cpack: $(tail -n 3 "$work/cpack.log")"
fi

if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "install and package: all cases passed"
