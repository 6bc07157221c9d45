// quorvex-drive: the drive-image tool (see bench/tools/drive_tool.h).
#include <iostream>
#include <string>
#include <vector>

#include "bench/tools/drive_tool.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    return bench::run_drive_tool(args, std::cout, std::cerr);
}
