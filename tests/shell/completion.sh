#!/usr/bin/env bash
# The bash completion of the three programs, sourced as bash-completion would
# load it: options, values in both spellings, files by extension, the
# items of a fault, and where the utility's own arguments begin.
#
# Needs $SOURCE_DIR, $QUORVEX and $PROGRAM_WORDS (the programs' words from
# their tables).
set -u
: "${SOURCE_DIR:?}" "${QUORVEX:?}" "${PROGRAM_WORDS:?}"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch a.drive b.txt
mkdir sub

. "$SOURCE_DIR/completion/quorvex-drive"
. "$SOURCE_DIR/completion/quorvex-campaign"
complete -p quorvex >/dev/null 2>&1 || fail "quorvex-drive's completion does not bring quorvex's"

# The candidates offered for LINE with the cursor at its end, sorted, as
# bash would ask: the words split at blanks and at '=' and ':'.
candidates() {
  local line=$1
  COMP_LINE=$line
  COMP_POINT=${#line}
  read -ra COMP_WORDS <<<"$(sed -E 's/([=:]+)/ \1 /g' <<<"$line")"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  local function
  function=$(complete -p "${COMP_WORDS[0]}" | sed -E 's/.*-F ([^ ]+).*/\1/')
  "$function" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}

while IFS='|' read -r line expected; do
  [[ -z $line || $line == '#'* ]] && continue
  got=$(candidates "$line")
  [[ $got == "$expected" ]] || fail "'$line': got '$got', want '$expected'"
done <<'CASES'
quorvex --dri|--drive-id= --drive=
quorvex --no-|--no-adapter --no-drive
quorvex --drive |a.drive sub
quorvex --drive=|a.drive sub
quorvex --drive=a|a.drive
quorvex --drive-id |0 1 2 3 4 5 6 7
quorvex --adapter base=330,i|330,id= 330,irq=
quorvex --fault |addr= cyl= do= head= nth= op= times=
quorvex --fault op=e8,do=t|timeout
quorvex --fault op=e8,do=|busreset check= corrupt corrupt-each corrupt-other noselect powerloss timeout
quorvex --fault=op=e8,c|e8,cyl=
quorvex --script |a.drive b.txt sub
quorvex --sn|--snapshot
quorvex --chap-password-file=|a.drive b.txt sub
quorvex --chap-password-file pw.txt --dr|--drive-id= --drive=
quorvex --no-drive MY.CFG --dr|
quorvex -- --|
quorvex-drive |create defects eeprom fault info jumper samples track
quorvex-drive --v|--version
quorvex-drive create --sp|--spin-up=
quorvex-drive create x.drive --spin-up |customer manufacture
quorvex-drive create --spin-up=c|customer
quorvex-drive info |a.drive sub
quorvex-drive eeprom a.drive |
quorvex-drive samples |sub
quorvex-drive fault a.drive |addr= cyl= do= head= nth= op= times=
quorvex-drive fault a.drive op=e|e4 e8 ea ec ed
quorvex-drive jumper a.drive o|off on
quorvex-drive fault a.drive --cl|--clear
quorvex-drive track a.drive 7 0 1 --out |a.drive b.txt sub
quorvex-drive track --out t.bin |a.drive sub
quorvex-campaign |merge sub
quorvex-campaign --j|--jobs=
quorvex-campaign --re|--resume
quorvex-campaign --pa|--pairs=
quorvex-campaign --se|--seed=
quorvex-campaign sub --action |C G R S U V
quorvex-campaign --policy=careful,h|careful,hurried
quorvex-campaign --faults b|bus\ reset
quorvex-campaign --faults=timeout,c|timeout,corrupt\ every\ read timeout,corrupt\ once
quorvex-campaign --drive |a.drive sub
quorvex-campaign --out |sub
quorvex-campaign merge |sub
quorvex-campaign merge --|--help --out=
CASES

# The words each program takes, from the tables it reads its command line
# with: each list is what the completion offers where the word goes, no word
# more or less, so that a word added to an option, a command or the fault
# notation without its completion shows here.
declare -A words=()
while read -r category word; do
  words[$category]+="$word"$'\n'
done < <("$PROGRAM_WORDS")
[[ ${#words[@]} -gt 8 ]] || fail "program_words printed $(printf '%s ' "${!words[@]}")"
# The completion lines where a category's words are offered.
lines_of() {
  local category=$1
  case $category in
    quorvex-option) echo "quorvex --" ;;
    fault-key) echo "quorvex --fault "; echo "quorvex-drive fault a.drive " ;;
    fault-value:*) echo "quorvex --fault ${category#*:}="; echo "quorvex-drive fault a.drive ${category#*:}=" ;;
    drive-command) echo "quorvex-drive " ;;
    drive-option:*) echo "quorvex-drive ${category#*:} --" ;;
    drive-value:*:FILE) category=${category#*:}; echo "quorvex-drive ${category%%:*} a.drive " ;;
    drive-value:*) category=${category#*:}; echo "quorvex-drive ${category%%:*} a.drive ${category#*:} " ;;
    campaign-fault-kind) echo "quorvex-campaign --faults " ;;
    campaign-policy) echo "quorvex-campaign --policy " ;;
    *) fail "program_words printed a category this test does not know: $category" ;;
  esac
}
for category in "${!words[@]}"; do
  # As the shell is given them: a blank escaped.
  want=$(sed 's/ /\\ /g' <<<"${words[$category]%$'\n'}" | sort | paste -sd' ')
  while IFS= read -r line; do
    got=$(candidates "$line")
    [[ $got == "$want" ]] || fail "'$line' offers '$got'; the program takes '$want'"
  done < <(lines_of "$category")
done

# And every option quorvex-campaign lists, of the campaign and of merge.
offered=" $(candidates "quorvex-campaign --") $(candidates "quorvex-campaign merge x --") "
campaign=$(dirname "$QUORVEX")/quorvex-campaign
for option in $("$campaign" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
  [[ $offered == *" $option "* || $offered == *" $option= "* ]] \
    || fail "quorvex-campaign --help lists $option, which the completion does not offer"
done

if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "completion: all cases passed"
