// quorvex-drive: creates, inspects and changes drive images, for a
// technician preparing a bench and for tests.
//
//   run_drive_tool(args, out, err)   `args` without the program's name;
//                                    returns the exit status: 0 done, 2 bad
//                                    input or a failure (one line on `err`)
//
// Commands:
//   create FILE [--force] [--spin-up customer] [--adaptive] [--defects N] [--no-jumper] [--key HEX]
//   info FILE
//   eeprom FILE ADDR[=VALUE] ...
//   track FILE CYL HEAD COUNT --out F | --in F
//   defects FILE --out F
//   samples DIR
//   fault FILE FAULT | --clear
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace bench {

int run_drive_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace bench
