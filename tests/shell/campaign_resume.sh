#!/usr/bin/env bash
# quorvex-campaign as a lab runs it: options read as the other programs
# read theirs, progress lines where no terminal is, and a campaign stopped
# by SIGTERM (no scratch folder left, its rows kept) then finished with
# --resume, byte for byte the campaign that was never stopped.
#
# Needs $QUORVEX, $QUORVEX_DRIVE, $SOURCE_DIR; quorvex-campaign beside quorvex.
set -u
. "${SOURCE_DIR:?}/tests/campaign/script_harness.sh"
trap 'kill "${pid:-}" 2>/dev/null; rm -rf "$work"' EXIT

bash "$SOURCE_DIR/tests/campaign/prepare_folder.sh" G go || exit 1

# Options: each refusal one line and status 2.
[[ $("$campaign" --version) == "quorvex-campaign "[0-9]* ]] || fail "--version: $("$campaign" --version)"
[[ $("$campaign" -h | head -1) == "usage: quorvex-campaign "* ]] || fail "-h prints no usage"
while IFS='|' read -r args expected; do
  read -ra words <<<"$args"
  err=$("$campaign" "${words[@]}" 2>&1 >/dev/null)
  status=$?
  [[ $status -eq 2 && $err == "$expected" ]] || fail "'$args': status $status, '$err', want '$expected'"
done <<'CASES'
go --jobz=2|quorvex-campaign: unknown option --jobz=2 (quorvex-campaign --help lists the options)
go -q|quorvex-campaign: unknown option -q (quorvex-campaign --help lists the options)
go --jobs=0|quorvex-campaign: --jobs: '0' is not a count from 1
go -j|quorvex-campaign: -j wants a value
go --out|quorvex-campaign: --out wants a value
go --all=yes|quorvex-campaign: --all takes no value
go --p careful|quorvex-campaign: option --p is ambiguous (--policy, --pairs, --progress-every)
merge --bogus|quorvex-campaign: unknown option --bogus (quorvex-campaign --help lists the options)
CASES

mkdir scratch
faults=(--faults "corrupt once,killed and rerun")
# Long enough (some 400 runs, seconds on two cores) to be stopped after its
# first progress line, a second in.
run=(go "${faults[@]}" --every 4 --scratch "$work/scratch")
"$campaign" "${run[@]}" --jobs=2 --out whole --progress-every 0 >whole.txt 2>whole.err
[[ $? -eq 0 && ! -s whole.err ]] || fail "the whole campaign: $(tail -3 whole.err whole.txt)"

# Stopped once it has said how far it is.
: >killed.err
"$campaign" "${run[@]}" -j2 --out killed --progress-every 1 >/dev/null 2>killed.err &
pid=$!
until grep -qE '^quorvex-campaign: [0-9]+/[0-9]+ runs, [0-9.]+ runs/s, [0-9]+ bad, ([0-9]+[hm])?[0-9]+[ms]? left$' killed.err; do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
kill -TERM "$pid"
wait "$pid"
status=$?
pid=
[[ $status -eq 143 ]] || fail "SIGTERM: status $status, not 143 ($(tail -2 killed.err))"
grep -q "stopped by SIGTERM after [0-9]* of [0-9]* runs; --resume finishes the campaign" killed.err ||
  fail "no word of the stop: $(tail -2 killed.err)"
[[ -z $(ls -A scratch) ]] || fail "the stop left scratch folders: $(ls scratch | head -3)"
[[ -s killed/campaign.journal ]] || fail "the stop left no journal of the runs done"
grep -q '^csv: ' killed/campaign.manifest && fail "the stopped campaign's manifest names a CSV"

# SIGINT as a terminal's Ctrl-C gives it, to a job of its own: stopped the
# same way, whenever it comes.
set -m
"$campaign" "${run[@]}" -j2 --out interrupted >/dev/null 2>interrupted.err &
pid=$!
set +m
sleep 0.3
kill -INT "$pid"
wait "$pid"
status=$?
pid=
[[ $status -eq 130 ]] || fail "SIGINT: status $status, not 130 ($(tail -2 interrupted.err))"
[[ -z $(ls -A scratch) ]] || fail "SIGINT left scratch folders: $(ls scratch | head -3)"

# A torn last line, as a kill in the middle of a write would leave it.
printf '1234abcd G,careful,1' >>killed/campaign.journal
err=$("$campaign" go "${faults[@]}" --every 11 --out killed --resume 2>&1 >/dev/null)
[[ $? -eq 2 && $err == *"cannot resume the campaign in $work/killed: its every is not this one's"* ]] ||
  fail "resumed with other options: $err"
"$campaign" "${run[@]}" -j2 --out killed --resume --progress-every 0 >killed.txt 2>resumed.err
status=$?
[[ $status -eq 0 ]] || fail "--resume: status $status: $(tail -3 resumed.err)"
grep -q "campaign.journal: 1 damaged line(s) left out" resumed.err || fail "the torn line went unreported: $(cat resumed.err)"
diff -r whole killed >/dev/null || fail "resumed differs from the whole campaign: $(diff -r whole killed | head -5)"
cmp -s whole.txt killed.txt || fail "the resumed campaign's table differs"

if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "campaign_resume: all cases passed"
