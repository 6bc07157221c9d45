// quorvex-drive: creates, inspects and changes drive images, for a
// technician preparing a bench and for tests.
//
//   run_drive_tool(args, out, err)   `args` without the program's name;
//                                    returns the exit status: 0 done, 2 bad
//                                    input or a failure (one line on `err`)
//   drive_tool_words()               each command's words, from the tables
//                                    the commands are read with (for the
//                                    completion's and the manual's tests)
//
// Commands:
//   create FILE [--force] [--spin-up customer] [--adaptive] [--defects N] [--no-jumper] [--key HEX]
//   info FILE
//   eeprom FILE ADDR[=VALUE] ...
//   track FILE CYL HEAD COUNT --out F | --in F
//   defects FILE --out F
//   samples DIR
//   fault FILE FAULT | --clear
//   jumper FILE on|off
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace bench {

int run_drive_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// A command's name, its options ("--out=" for one that takes a value), and
// the words an option or the argument after FILE takes ("--spin-up":
// manufacture, customer; "FILE": on, off for jumper).
struct ToolCommandWords {
    std::string name;
    std::vector<std::string> options;
    std::vector<std::pair<std::string, std::vector<std::string>>> values;
};
std::vector<ToolCommandWords> drive_tool_words();

}  // namespace bench
