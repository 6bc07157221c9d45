#!/usr/bin/env bash
# A file the utility writes is on the disk when it takes its name: the
# temporary file is committed (fsync) before it is renamed, its folder
# before and after the rename.  Watched with strace on the control file a
# first start writes and on a read/write channel save.  77 (skip) without
# strace or where it cannot trace.
#
# Needs $QUORVEX, $QUORVEX_DRIVE and $SOURCE_DIR.
set -u
to_the_menu=$(realpath "$(dirname "$0")/to_the_menu.script")
: "${QUORVEX:?}" "${QUORVEX_DRIVE:?}" "${SOURCE_DIR:?}"
if ! command -v strace >/dev/null; then
    echo "SKIP: strace is not installed (make deps installs it): the fsyncs were not watched"
    exit 77
fi
if ! strace -o /dev/null true 2>/dev/null; then
    echo "SKIP: strace cannot trace here (ptrace refused): the fsyncs were not watched"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export QUORVEX_DRIVE
fixtures=$SOURCE_DIR/tests/scenarios/fixtures

traced() {
    strace -f -e trace=openat,fsync,fdatasync,rename,renameat,renameat2 -o "$1" "$QUORVEX" --script "$2" >/dev/null 2>&1
}
# Both runs select drive 0; the first leaves at the prompt, the second saves.
cp "$to_the_menu" first.txt
cp first.txt save.txt
echo 'send E' >>first.txt
cat >>save.txt <<'EOF'
send S
expect "Enter any key to continue or [ESC]  to Exit: "
send x
expect "RWCHSAVE.DAT = default name :"
send <ENTER>
EOF
"$QUORVEX_DRIVE" samples . >/dev/null && "$QUORVEX_DRIVE" create korva.drive >/dev/null || exit 1
traced first.log first.txt
test -e QUORVEX.CFG || { echo "FAIL: the first start wrote no QUORVEX.CFG"; exit 1; }
python3 "$fixtures/defect_bench.py" cfg QUORVEX.CFG 1= 5= 6=NO 8= 9= 10= 11= 12= 14=YES
traced save.log save.txt
test -e RWCHSAVE.DAT || { echo "FAIL: the save wrote no RWCHSAVE.DAT"; exit 1; }

python3 - first.log QUORVEX.CFG save.log RWCHSAVE.DAT <<'EOF'
import re, sys
failures = 0
for log, final in zip(sys.argv[1::2], sys.argv[2::2]):
    lines = open(log).read().splitlines()
    fds, folders, synced = {}, set(), set()
    temp = final.rsplit(".", 1)[0] + ".$$$"
    state = "none"
    for line in lines:
        m = re.search(r'openat\(AT_FDCWD, "([^"]*)", ([A-Z_|]+)[^)]*\)\s+= (\d+)', line)
        if m:
            fds[m.group(3)] = (m.group(1), "O_DIRECTORY" in m.group(2))
            continue
        m = re.search(r'f(?:data)?sync\((\d+)\)\s+= 0', line)
        if m and m.group(1) in fds:
            name, folder = fds[m.group(1)]
            if folder:
                folders.add(state)
            elif name == temp:
                synced.add(temp)
            continue
        m = re.search(r'rename(?:at2?)?\(.*"([^"]*)".*"([^"]*)"', line)
        if m and m.group(1) == temp and m.group(2) == final:
            if temp not in synced:
                print(f"FAIL: {temp} renamed before it was committed"); failures += 1
            if "before" not in folders and "none" not in folders:
                print(f"FAIL: the folder of {temp} not committed before the rename"); failures += 1
            state = "after"
    if state != "after":
        print(f"FAIL: no rename of {temp} to {final} seen"); failures += 1
    elif "after" not in folders:
        print(f"FAIL: the rename to {final} not committed"); failures += 1
sys.exit(1 if failures else 0)
EOF
