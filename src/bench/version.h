// What every program prints for --version: its name, the project's version
// and, when built from a git checkout, the revision.
//
//   version_line("quorvex-drive")              "quorvex-drive 0.1 (revision 1a2b3c4)\n"
//   version_line("quorvex", "virtual bench")   "quorvex 0.1 (virtual bench, revision 1a2b3c4)\n"
// Without a revision the parentheses hold only the note, or go.
//   project_version()    "0.1"
//   project_revision()   "1a2b3c4", "1a2b3c4-dirty"; empty when not built
//                        from a git checkout
#pragma once

#include <string>

namespace bench {

std::string version_line(const std::string& program, const std::string& note = {});
std::string project_version();
std::string project_revision();

}  // namespace bench
