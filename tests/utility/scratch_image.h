// The folder this test process runs the utility in, and drive image paths
// of its own there, so that tests running side by side never share a file.
// The utility names its files as DOS names in its bench folder (the current
// directory), so a test hands it names relative to this folder.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

// Made and entered once, removed when the process ends.
inline const std::filesystem::path& test_folder()
{
    struct Folder {
        std::filesystem::path path;
        Folder()
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-tests-XXXXXX").string();
            if (!::mkdtemp(pattern.data()))
                std::abort();
            path = pattern;
            std::filesystem::current_path(path);
        }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static Folder folder;
    return folder.path;
}

// Entered before any test runs, so that every file a test makes by name is
// made there.
inline const std::filesystem::path& test_folder_entered = test_folder();

inline std::string scratch_image()
{
    static int made = 0;
    const std::string name = "test-" + std::to_string(++made) + ".drive";
    std::filesystem::remove(name);
    return name;
}

}  // namespace bench
