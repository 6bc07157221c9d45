#include "bench/launcher/launcher_options.h"

#include <cstdlib>
#include <ostream>

#include "bench/drive/faults.h"
#include "bench/long_options.h"
#include "bench/version.h"

namespace bench {

namespace {

const char usage[] =
    "usage: quorvex [BENCH OPTIONS] [--] [PROGRAM ARGUMENTS]\n"
    "\n"
    "  --drive FILE        the drive image (default korva.drive; created factory-fresh)\n"
    "  --drive-id N        the drive's SCSI ID, 0-7 (default 0)\n"
    "  --no-drive          nothing answers on the SCSI bus\n"
    "  --adapter K=V,...   adapter jumpers: base (hex), irq, dma, id (default base=330,irq=11,dma=5,id=7)\n"
    "  --no-adapter        no adapter in the PC\n"
    "  --fault FAULT       arm a fault for this run (repeatable)\n"
    "  --snapshot          the drive image and the folder's files are read, never changed:\n"
    "                      the changes live in memory and are dropped at the end\n"
    "  --set-journal-aside the image's journal damaged: apply the records before the damage,\n"
    "                      keep a copy of the journal aside (FILE.journal.N) and go on\n"
    "  --script FILE       run headless, keys from the script\n"
    "  --transcript FILE   write the console transcript there\n"
    "  --screen FILE       write the visible page there when the run ends\n"
    "  --real-time         the clock follows the host's (default when interactive)\n"
    "  --virtual-time      the clock jumps while the program only waits (default with --script)\n"
    "  --trace FILE        one line per SCSI command\n"
    "  --target iscsi://HOST[:PORT]/IQN/LUN\n"
    "                      a real SCSI target at the drive's ID in place of the drive: every\n"
    "                      command goes to that iSCSI logical unit (no --fault, no F12)\n"
    "  --chap-password-file FILE\n"
    "                      the CHAP password for --target's user, the first line of FILE\n"
    "                      (or QUORVEX_CHAP_PASSWORD; never in the URL, which others can see)\n"
    "  --share             --target's unit is not reserved for this bench: other initiators\n"
    "                      may use it meanwhile\n"
    "  -h, --help, --version\n"
    "\n"
    "Interactive keys: F12 cycles the drive's power, F10 ends the bench at once,\n"
    "Ctrl-\\ types Ctrl-Break.\n"
    "\n"
    "The manual: man quorvex; the drive tool and the fault campaign have theirs,\n"
    "quorvex-drive(1) and quorvex-campaign(1).\n";

// Succeeds when strtol consumes the whole text, so "7x" is refused. A number too large for long
// comes back as its limit, which the callers' range checks then turn down.
bool parse_int(const std::string& text, int base, long& value)
{
    // Without this test an empty text would pass, since strtol stops at once on the closing zero
    // byte.
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, base);
    return *end == '\0';
}

// Overwrites just the jumpers that are named, leaving the others as the caller set them; a key
// given twice keeps its last value. On failure `j` may already hold the items before the bad one.
bool parse_adapter(const std::string& text, AdapterJumpers& j, std::string& error)
{
    std::size_t at = 0;
    // With <= rather than <, an empty text or a trailing comma still yields one empty item, which
    // is refused for having no equals sign. "irq=5," has length 6 and comes round again with at =
    // 6.
    while (at <= text.size()) {
        const std::size_t comma = text.find(',', at);
        const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const std::size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        long v = 0;
        // The test for a missing equals sign comes first, because npos + 1 wraps to 0 and the
        // whole item would be parsed as the number. Only base is read as hex: base=330 gives
        // 0x330.
        if (eq == std::string::npos || !parse_int(item.substr(eq + 1), key == "base" ? 16 : 10, v)) {
            error = "bad --adapter item \"" + item + "\" (want base=HEX, irq=N, dma=N, id=N)";
            return false;
        }
        // A known key with a value out of range fails its own test and falls through the chain, so
        // irq=16 ends in the same refusal as an unknown key.
        if (key == "base" && v >= 0 && v <= 0xFFFF)
            j.base = std::uint16_t(v);
        else if (key == "irq" && v >= 0 && v <= 15)
            j.irq = int(v);
        else if (key == "dma" && v >= 0 && v <= 7)
            j.dma = int(v);
        else if (key == "id" && v >= 0 && v <= 7)
            j.scsi_id = int(v);
        else {
            error = "bad --adapter item \"" + item + "\"";
            return false;
        }
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return true;
}

constexpr int usage_exit = int(BenchExit::usage);

enum class Key {
    help,
    version,
    drive,
    drive_id,
    no_drive,
    adapter,
    no_adapter,
    fault,
    script,
    transcript,
    screen,
    trace,
    target,
    snapshot,
    set_journal_aside,
    real_time,
    virtual_time,
    chap_password_file,
    share,
};

constexpr LongOption options[] = {
    {"help", false, int(Key::help)},
    {"version", false, int(Key::version)},
    {"drive", true, int(Key::drive)},
    {"drive-id", true, int(Key::drive_id)},
    {"no-drive", false, int(Key::no_drive)},
    {"adapter", true, int(Key::adapter)},
    {"no-adapter", false, int(Key::no_adapter)},
    {"fault", true, int(Key::fault)},
    {"script", true, int(Key::script)},
    {"transcript", true, int(Key::transcript)},
    {"screen", true, int(Key::screen)},
    {"trace", true, int(Key::trace)},
    {"target", true, int(Key::target)},
    {"snapshot", false, int(Key::snapshot)},
    {"set-journal-aside", false, int(Key::set_journal_aside)},
    {"real-time", false, int(Key::real_time)},
    {"virtual-time", false, int(Key::virtual_time)},
    {"chap-password-file", true, int(Key::chap_password_file)},
    {"share", false, int(Key::share)},
};

void refusal_line(const LongOptions& reader, std::ostream& err)
{
    err << "quorvex: ";
    switch (reader.refusal()) {
    case OptionRefusal::unknown: err << "unknown bench option " << reader.option() << " (see --help)"; break;
    case OptionRefusal::ambiguous:
        err << "bench option " << reader.option() << " is ambiguous (" << reader.candidates() << ")";
        break;
    case OptionRefusal::needs_value: err << reader.option() << " needs a value"; break;
    case OptionRefusal::takes_no_value: err << reader.option() << " takes no value"; break;
    }
    err << "\n";
}

}  // namespace

std::span<const LongOption> launcher_option_table() { return options; }

int parse_launcher_options(int argc, char** argv, LauncherOptions& o, std::ostream& out, std::ostream& err)
{
    LongOptions reader({argv, argv + argc}, options, OptionOrder::stop_at_argument);
    bool adapter_named = false, no_adapter = false;
    for (int key; (key = reader.next()) != LongOptions::end;) {
        const std::string& v = reader.value();
        long n = 0;
        std::string error;
        AdapterJumpers j;
        if (key == LongOptions::refused) {
            refusal_line(reader, err);
            return usage_exit;
        }
        switch (Key(key)) {
        case Key::help: out << usage; return -1;
        case Key::version: out << version_line("quorvex", "virtual bench"); return -1;
        case Key::drive:
            o.drive = v;
            o.drive_named = true;
            break;
        case Key::drive_id:
            if (!parse_int(v, 10, n) || n < 0 || n > 7) {
                err << "quorvex: --drive-id wants 0-7\n";
                return usage_exit;
            }
            o.rig.drive_id = int(n);
            break;
        case Key::no_drive: o.no_drive = true; break;
        case Key::adapter:
            if (!parse_adapter(v, j, error)) {
                err << "quorvex: " << error << "\n";
                return usage_exit;
            }
            o.rig.adapter = j;
            adapter_named = true;
            break;
        case Key::no_adapter:
            o.rig.adapter.reset();
            no_adapter = true;
            break;
        case Key::fault: {
            // Refused here, before anything is made for the run (a
            // factory-fresh drive image among them).
            Fault fault;
            if (!parse_fault(v, fault, error)) {
                err << "quorvex: " << error << "\n";
                return usage_exit;
            }
            o.rig.faults.push_back(fault);
            break;
        }
        case Key::script: o.script = v; break;
        case Key::transcript: o.rig.transcript_path = v; break;
        case Key::screen: o.screen = v; break;
        case Key::trace: o.rig.trace_path = v; break;
        case Key::target: o.rig.target_url = v; break;
        case Key::snapshot: o.rig.snapshot = true; break;
        case Key::set_journal_aside: o.rig.set_journal_aside = true; break;
        case Key::real_time: o.clock = ClockMode::real_time; break;
        case Key::virtual_time: o.clock = ClockMode::virtual_time; break;
        case Key::chap_password_file: o.chap_password_file = v; break;
        case Key::share: o.rig.share = true; break;
        }
    }
    if (adapter_named && no_adapter) {
        err << "quorvex: --adapter sets the jumpers of an adapter --no-adapter leaves out: give one or the other\n";
        return usage_exit;
    }
    o.rig.args.assign(argv + reader.rest(), argv + argc);
    const bool headless = !o.script.empty();
    o.rig.clock = o.clock.value_or(headless ? ClockMode::virtual_time : ClockMode::real_time);
    if (!o.rig.target_url.empty()) {
        if (o.drive_named || o.no_drive || !o.rig.faults.empty()) {
            err << "quorvex: --target takes the drive's place: no --drive, --no-drive or --fault with it\n";
            return usage_exit;
        }
    } else if (!o.no_drive) {
        o.rig.drive_image = o.drive;
    }
    if (!o.chap_password_file.empty() && o.rig.target_url.empty()) {
        err << "quorvex: --chap-password-file goes with --target\n";
        return usage_exit;
    }
    if (o.rig.share && o.rig.target_url.empty()) {
        err << "quorvex: --share goes with --target\n";
        return usage_exit;
    }
    return 0;
}

}  // namespace bench
