// quorvex-drive: the drive-image tool (see bench/tools/drive_tool.h).
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "bench/tools/drive_tool.h"

int main(int argc, char** argv)
{
    // A write past the file-size limit fails as a write, so the image is said
    // to be unwritable and left as it was, instead of the tool ending midway.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return bench::run_drive_tool(args, std::cout, std::cerr);
}
