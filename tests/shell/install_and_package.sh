#!/usr/bin/env bash
# What `make install` and `make package` deliver, in scratch folders.
#
# From a fresh build folder, as on a fresh clone: each builds what it
# installs and puts in place the three programs, their compressed manual
# pages and completions, and the package's copyright and changelog, no file
# more or less.  That build stands in a compiler and a linker that make
# empty objects and programs that do nothing (the real ones are the shared
# build's), so it costs seconds, not a build.
#
# From the shared build: the programs installed under a staging root work
# (help, a drive image, the samples, man finds the page, the completions
# load), and the Debian package declares its libraries, unpacks into a
# scratch root that works the same, and is lintian-clean at the error and
# warning levels (skipped, 77, where lintian is not installed: make deps
# installs it).
#
# Needs $BUILD_DIR (a configured and built tree) and $SOURCE_DIR.
set -u
: "${BUILD_DIR:?}" "${SOURCE_DIR:?}"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

installed_files="bin/quorvex bin/quorvex-campaign bin/quorvex-drive
share/bash-completion/completions/quorvex share/bash-completion/completions/quorvex-campaign
share/bash-completion/completions/quorvex-drive share/doc/quorvex/changelog.gz share/doc/quorvex/copyright
share/man/man1/quorvex-campaign.1.gz share/man/man1/quorvex-drive.1.gz share/man/man1/quorvex.1.gz"
installed_files=$(tr ' ' '\n' <<<"$installed_files" | sort)

# The regular files under ROOT/PREFIX, as PREFIX-relative names.
files_under() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | sort); }

# ---- from a fresh build folder ------------------------------------------------

cat > "$work/compile" <<'EOF'
#!/bin/sh
while [ $# -gt 0 ]; do [ "$1" = -o ] && { : > "$2"; exit 0; }; shift; done
EOF
cat > "$work/link" <<'EOF'
#!/bin/sh
while [ $# -gt 0 ]; do
  if [ "$1" = -o ]; then echo 'int main(void) { return 0; }' | cc -x c - -o "$2"; exit; fi
  shift
done
EOF
chmod +x "$work/compile" "$work/link"
fresh=$work/fresh-build
cmake -S "$SOURCE_DIR" -B "$fresh" -DCMAKE_CXX_COMPILER_LAUNCHER="$work/compile" \
  -DCMAKE_CXX_LINKER_LAUNCHER="$work/link" >"$work/configure.log" 2>&1 ||
  fail "configuring a fresh build folder: $(tail -n 3 "$work/configure.log")"
# As a user types it: no make above this one.
fresh_make() { env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$SOURCE_DIR" BUILD="$fresh" JOBS=1 "$@"; }
if fresh_make install DESTDIR="$work/fresh-stage" PREFIX=/usr >"$work/fresh-install.log" 2>&1; then
  got=$(files_under "$work/fresh-stage/usr")
  [[ $got == "$installed_files" ]] || fail "make install from a fresh build folder installed: $(paste -sd' ' <<<"$got")"
else
  fail "make install from a fresh build folder: $(tail -n 3 "$work/fresh-install.log")"
fi
if fresh_make package >"$work/fresh-package.log" 2>&1; then
  got=$(dpkg-deb --fsys-tarfile "$fresh"/quorvex_*.deb | tar -t | grep -v '/$' | sed 's|^\./usr/||' | sort)
  [[ $got == "$installed_files" ]] || fail "make package from a fresh build folder packaged: $(paste -sd' ' <<<"$got")"
else
  fail "make package from a fresh build folder: $(tail -n 3 "$work/fresh-package.log")"
fi

# ---- from the shared build -----------------------------------------------------

# The programs under ROOT (a prefix) work: help, a drive image and the
# sample files, the manual pages found by man, the completions loading.
check_tree() {
  local what=$1 root=$2 page name
  [[ $(files_under "$root") == "$installed_files" ]] || fail "$what: installed $(files_under "$root" | paste -sd' ')"
  "$root/bin/quorvex" --help | head -n 1 | grep -q '^usage: quorvex ' || fail "$what: quorvex --help"
  "$root/bin/quorvex-campaign" --help | head -n 1 | grep -q '^usage: quorvex-campaign ' || fail "$what: quorvex-campaign --help"
  "$root/bin/quorvex-drive" create "$work/$what.drive" || fail "$what: quorvex-drive create"
  "$root/bin/quorvex-drive" samples "$work/$what-samples" && [[ -s $work/$what-samples/EEPR8053.XXX ]] ||
    fail "$what: quorvex-drive samples"
  for name in quorvex quorvex-drive quorvex-campaign; do
    page=$(MANPATH=$root/share/man man -w "$name" 2>&1)
    [[ $page == "$root/share/man/man1/$name.1.gz" ]] || fail "$what: man -w $name gave '$page'"
  done
  bash -c "for f in '$root'/share/bash-completion/completions/*; do . \"\$f\"; done &&
    complete -p quorvex quorvex-drive quorvex-campaign" >/dev/null 2>&1 || fail "$what: the completions do not load"
}

DESTDIR=$work/stage cmake --install "$BUILD_DIR" --prefix /opt/quorvex >"$work/install.log" 2>&1 ||
  fail "cmake --install: $(tail -n 3 "$work/install.log")"
check_tree installed "$work/stage/opt/quorvex"

lintian_missing=0
if cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
  deb=$(ls "$work"/package/quorvex_*.deb)
  depends=$(dpkg-deb -f "$deb" Depends)
  [[ $depends == *libiscsi* && $depends == *libncursesw* ]] || fail "the package depends on '$depends'"
  maintainer=$(dpkg-deb -f "$deb" Maintainer)
  [[ $maintainer =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "the package's Maintainer is no contact: '$maintainer'"
  dpkg -x "$deb" "$work/root" || fail "dpkg -x"
  check_tree packaged "$work/root/usr"
  if command -v lintian >/dev/null; then
    lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
      fail "lintian: $(grep -E '^[EW]: ' "$work/lintian.log" || cat "$work/lintian.log")"
  else
    lintian_missing=1
  fi
else
  fail "cpack: $(tail -n 3 "$work/cpack.log")"
fi

if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
if ((lintian_missing)); then
  echo "SKIP: lintian is not installed (make deps installs it): the package was not checked with it"
  exit 77
fi
echo "install and package: all cases passed"
