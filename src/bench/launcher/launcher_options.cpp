#include "bench/launcher/launcher_options.h"

#include <cstdlib>
#include <ostream>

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
    "  --snapshot          the drive image is read, never changed: the drive's changes\n"
    "                      live in memory and are dropped at the end\n"
    "  --script FILE       run headless, keys from the script\n"
    "  --transcript FILE   write the console transcript there\n"
    "  --screen FILE       write the visible page there when the run ends\n"
    "  --real-time         the clock follows the host's (default when interactive)\n"
    "  --virtual-time      the clock jumps while the program only waits (default with --script)\n"
    "  --trace FILE        one line per SCSI command\n"
    "  --target iscsi://HOST[:PORT]/IQN/LUN\n"
    "                      a real SCSI target at the drive's ID in place of the drive: every\n"
    "                      command goes to that iSCSI logical unit (no --fault, no F12)\n"
    "  --help, --version\n"
    "\n"
    "Interactive keys: F12 cycles the drive's power, F10 ends the bench at once,\n"
    "Ctrl-\\ types Ctrl-Break.\n"
    "\n"
    "Manual pages: quorvex(1) and quorvex-drive(1), in doc/ of the source tree\n"
    "(man -l doc/quorvex.1).\n";

bool parse_int(const std::string& text, int base, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, base);
    return *end == '\0';
}

bool parse_adapter(const std::string& text, AdapterJumpers& j, std::string& error)
{
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = text.find(',', at);
        const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const std::size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        long v = 0;
        if (eq == std::string::npos || !parse_int(item.substr(eq + 1), key == "base" ? 16 : 10, v)) {
            error = "bad --adapter item \"" + item + "\" (want base=HEX, irq=N, dma=N, id=N)";
            return false;
        }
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

}  // namespace

int parse_launcher_options(int argc, char** argv, LauncherOptions& o, std::ostream& out, std::ostream& err)
{
    int i = 1;
    auto value = [&](const std::string& name, std::string& into) {
        if (i + 1 >= argc) {
            err << "quorvex: " << name << " needs a value\n";
            return false;
        }
        into = argv[++i];
        return true;
    };
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a.rfind("--", 0) != 0)
            break;
        std::string v;
        if (a == "--help") {
            out << usage;
            return -1;
        } else if (a == "--version") {
            out << "quorvex 0.1 (virtual bench)\n";
            return -1;
        } else if (a == "--drive") {
            if (!value(a, o.drive))
                return usage_exit;
            o.drive_named = true;
        } else if (a == "--drive-id") {
            long n = 0;
            if (!value(a, v))
                return usage_exit;
            if (!parse_int(v, 10, n) || n < 0 || n > 7) {
                err << "quorvex: --drive-id wants 0-7\n";
                return usage_exit;
            }
            o.rig.drive_id = int(n);
        } else if (a == "--no-drive") {
            o.no_drive = true;
        } else if (a == "--adapter") {
            std::string error;
            AdapterJumpers j;
            if (!value(a, v))
                return usage_exit;
            if (!parse_adapter(v, j, error)) {
                err << "quorvex: " << error << "\n";
                return usage_exit;
            }
            o.rig.adapter = j;
        } else if (a == "--no-adapter") {
            o.rig.adapter.reset();
        } else if (a == "--fault") {
            if (!value(a, v))
                return usage_exit;
            o.rig.faults.push_back(v);
        } else if (a == "--script") {
            if (!value(a, o.script))
                return usage_exit;
        } else if (a == "--transcript") {
            if (!value(a, o.transcript))
                return usage_exit;
        } else if (a == "--screen") {
            if (!value(a, o.screen))
                return usage_exit;
        } else if (a == "--trace") {
            if (!value(a, o.rig.trace_path))
                return usage_exit;
        } else if (a == "--target") {
            if (!value(a, o.rig.target_url))
                return usage_exit;
        } else if (a == "--snapshot") {
            o.rig.snapshot = true;
        } else if (a == "--real-time") {
            o.clock = ClockMode::real_time;
        } else if (a == "--virtual-time") {
            o.clock = ClockMode::virtual_time;
        } else {
            err << "quorvex: unknown bench option " << a << " (see --help)\n";
            return usage_exit;
        }
    }
    for (; i < argc; ++i)
        o.rig.args.push_back(argv[i]);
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
    return 0;
}

}  // namespace bench
