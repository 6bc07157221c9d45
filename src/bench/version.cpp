#include "bench/version.h"

#include "quorvex_version.h"

namespace bench {

std::string version_line(const std::string& program, const std::string& note)
{
    std::string details = note;
    const std::string revision = QUORVEX_REVISION;
    if (!revision.empty())
        details += (details.empty() ? "revision " : ", revision ") + revision;
    return program + " " + QUORVEX_VERSION + (details.empty() ? "" : " (" + details + ")") + "\n";
}

std::string project_version() { return QUORVEX_VERSION; }
std::string project_revision() { return QUORVEX_REVISION; }

}  // namespace bench
