// The launcher's command line: the bench options, consumed here, and the
// program's own arguments after them.
//
//   parse_launcher_options(argc, argv, options, out, err)
//       0: go on with `options`; -1: done (--help or --version printed on
//       `out`); otherwise the exit status, after one line on `err`
//   launcher_option_table()   every bench option (for the completion's and
//       the manual's tests)
// Bench options begin with "--" and are read as getopt_long reads them
// (--drive FILE, --drive=FILE, --dr FILE); the first argument that does not
// begin with "--", or the one after "--", starts the program's arguments.
#pragma once

#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "bench/long_options.h"
#include "bench/rig.h"

namespace bench {

struct LauncherOptions {
    RigOptions rig;
    std::string drive = "korva.drive";
    bool no_drive = false;
    bool drive_named = false;
    std::string script, screen;
    std::string chap_password_file;
    std::optional<ClockMode> clock;  // unset: virtual with a script, real otherwise
};

int parse_launcher_options(int argc, char** argv, LauncherOptions& o, std::ostream& out, std::ostream& err);
std::span<const LongOption> launcher_option_table();

}  // namespace bench
