#!/usr/bin/env bash
# The manual pages render without a warning, name every option and command
# the programs' --help lists, and `quorvex --help` ends by naming them.
# Skipped (77) where groff is not installed.
#
# Needs $QUORVEX, $QUORVEX_DRIVE, $SOURCE_DIR and $PROGRAM_WORDS.
set -u
: "${QUORVEX:?}" "${QUORVEX_DRIVE:?}" "${SOURCE_DIR:?}" "${PROGRAM_WORDS:?}"
if ! command -v groff >/dev/null; then
  echo "SKIP: groff is not installed"
  exit 77
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The page as a reader sees it, in plain ASCII; warnings go to $2.
render() { groff -man -ww -Tascii -P-c -P-b -P-u "$1" 2>"$2"; }

check_page() {
  local page=$SOURCE_DIR/doc/$1 help=$2 text warnings
  warnings=$(mktemp)
  text=$(render "$page" "$warnings") || fail "$1 does not render"
  [[ ! -s $warnings ]] || fail "$1 renders with warnings: $(cat "$warnings")"
  rm -f "$warnings"
  # Every --option and every command word the help lists.
  for word in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u) \
              $(grep -oE '^  [a-z]+ ' <<<"$help" | sort -u); do
    grep -qF -- "$word" <<<"$text" || fail "$1 does not name $word"
  done
}

check_page quorvex.1 "$("$QUORVEX" --help)"
check_page quorvex-drive.1 "$("$QUORVEX_DRIVE" --help)"
check_page quorvex-campaign.1 "$("$(dirname "$QUORVEX")/quorvex-campaign" --help)"

# The names of the keys a script may type, each in the page.
text=$(render "$SOURCE_DIR/doc/quorvex.1" /dev/null)
for key in ESC ENTER BS TAB SPACE PGUP PGDN UP DOWN LEFT RIGHT HOME END F1 F10 CTRL-C CTRL-BREAK KP2 KP3 KP8 KP9 LT; do
  grep -qF "<$key>" <<<"$text" || fail "quorvex.1 does not name the script key <$key>"
done

# Every opcode in the drive's command table, with the name of the row that
# takes the whole opcode, in the fault section.
faults=$(groff -man -rHY=0 -Tascii -P-c -P-b -P-u "$SOURCE_DIR/doc/quorvex.1" 2>/dev/null |
  sed -n '/^FAULTS/,/^OUTPUTS/p' | tr -s ' \n' '  ')
while read -r opcode name; do
  grep -qiF -- "$opcode $name" <<<"$faults" || fail "quorvex.1's FAULTS does not name $opcode $name"
done < <(sed -nE 's/^ *\{0x([0-9A-F]{2}), 0, 0, "([^"]+)".*/\1 \2/p' "$SOURCE_DIR/src/bench/drive/commands.cpp" | sort -u)

# The words each program takes, from the tables it reads its command line
# with (program_words), each in its page: a word added to an option, a
# command or the fault notation without its manual shows here.
text_of() { groff -man -rHY=0 -Tascii -P-c -P-b -P-u "$SOURCE_DIR/doc/$1" 2>/dev/null | tr -s ' \n' '  '; }
quorvex_text=$(text_of quorvex.1)
drive_text=$(text_of quorvex-drive.1)
campaign_text=$(text_of quorvex-campaign.1)
fault_text=$(groff -man -rHY=0 -Tascii -P-c -P-b -P-u "$SOURCE_DIR/doc/quorvex.1" 2>/dev/null |
  sed -n '/^FAULTS/,/^OUTPUTS/p' | tr -s ' \n' '  ')
while read -r category word; do
  case $category in
    quorvex-option) page=quorvex.1 text=$quorvex_text word=${word%=} ;;
    fault-key) page="quorvex.1's FAULTS" text=$fault_text ;;
    fault-value:op) [[ $word == [0-9a-f][0-9a-f] ]] && continue  # the opcodes: above
                    page="quorvex.1's FAULTS" text=$fault_text ;;
    fault-value:*) page="quorvex.1's FAULTS" text=$fault_text word=${word%=} ;;
    drive-*) page=quorvex-drive.1 text=$drive_text word=${word%=} ;;
    campaign-*) page=quorvex-campaign.1 text=$campaign_text ;;
    *) fail "program_words printed a category this test does not know: $category"; continue ;;
  esac
  grep -qF -- "$word" <<<"$text" || fail "$page does not name $word ($category)"
done < <("$PROGRAM_WORDS")

# Installed, the help points to the manual as man finds it, not to a source
# tree's doc/.
last=$("$QUORVEX" --help | tail -n 2)
[[ $last == *"man quorvex"* && $last == *"quorvex-drive(1)"* && $last == *"quorvex-campaign(1)"* ]] ||
  fail "quorvex --help does not end by naming the manual pages: $last"
"$QUORVEX_DRIVE" --help | tail -n 1 | grep -qF "man quorvex-drive" || fail "quorvex-drive --help does not name its manual page"
for program in "$QUORVEX" "$QUORVEX_DRIVE" "$(dirname "$QUORVEX")/quorvex-campaign"; do
  "$program" --help | grep -qF "doc/" && fail "$(basename "$program") --help points to doc/"
done

# The three pages: one footer (the version the programs print, one date),
# an ENVIRONMENT section each, and each page's SEE ALSO naming the other two.
version=$("$QUORVEX_DRIVE" --version | cut -d' ' -f2)
footers=""
for name in quorvex quorvex-drive quorvex-campaign; do
  page=$SOURCE_DIR/doc/$name.1
  th=$(head -n 1 "$page" | sed 's/\\-/-/g')
  [[ $th == ".TH ${name^^} 1 "* ]] || fail "$name.1 begins '$th'"
  footers+="${th#.TH * 1 }"$'\n'
  [[ $th == *"\"quorvex $version\""* ]] || fail "$name.1's footer is not of version $version: $th"
  grep -qx '\.SH ENVIRONMENT' "$page" || fail "$name.1 has no ENVIRONMENT section"
  see_also=$(sed -n '/^\.SH SEE ALSO/,$p' "$page" | sed 's/\\-/-/g')
  for other in quorvex quorvex-drive quorvex-campaign; do
    [[ $other == "$name" ]] && continue
    grep -qE "^\.BR $other \(1\)" <<<"$see_also" || fail "$name.1's SEE ALSO does not name $other(1)"
  done
done
[[ $(sort -u <<<"${footers%$'\n'}" | wc -l) -eq 1 ]] || fail "the pages' footers differ: $footers"

if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "man pages: all cases passed"
