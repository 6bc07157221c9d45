// A bench folder for a campaign's tests: a Go with formatting over a factory
// drive, made by the campaign's own preparation script in a folder of the
// test's (tests/campaign/prepare_folder.sh).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace bench::campaign {

// A new folder under the temporary folder holding the bench folder "go";
// empty when it could not be made.
inline std::filesystem::path make_go_folder(const char* name)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + ".XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        return {};
    const std::filesystem::path root = pattern;
    const std::string command = "QUORVEX_DRIVE=\"" QUORVEX_DRIVE_PROGRAM "\" bash \"" SOURCE_DIR
                                "/tests/campaign/prepare_folder.sh\" G \"" + (root / "go").string() + "\"";
    return std::system(command.c_str()) == 0 ? root : std::filesystem::path{};
}

}  // namespace bench::campaign
