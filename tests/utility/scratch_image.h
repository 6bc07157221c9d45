// A drive image path of this test process's own, so that tests running side
// by side never share an image.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace bench {

inline std::string scratch_image()
{
    static int made = 0;
    const auto path = std::filesystem::temp_directory_path() /
                      ("quorvex-test-" + std::to_string(::getpid()) + "-" + std::to_string(++made) + ".drive");
    std::filesystem::remove(path);
    return path.string();
}

}  // namespace bench
