// A folder of the test's own made the current directory for one test, as
// the bench folder is the program's, and the text of a file in it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {

inline std::string contents(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// `top` is made under the temporary folder and removed after the test;
// `folder` (top itself, or a folder inside it) is entered.
struct EnteredFolder : ::testing::Test {
    void enter(const std::string& name, const std::filesystem::path& inside = {})
    {
        back = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern;
        top = pattern;
        folder = inside.empty() ? top : top / inside;
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
    }
    void TearDown() override
    {
        std::filesystem::current_path(back);
        std::filesystem::remove_all(top);
    }
    std::filesystem::path back, top, folder;
};

}  // namespace bench
