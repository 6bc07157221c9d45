// Arbitrary argument vectors (NUL-separated in the input) through the
// launcher's option parser: it goes on, is done (help, version) or refuses
// with one line; what it hands the utility is the tail of the command line,
// and the values it took are in range.
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/launcher/launcher_options.h"
#include "fuzz_support.h"

namespace {

// One line, unless an argument it repeats holds a line feed.
bool one_line(const std::string& text, const std::string& prefix, const std::vector<std::string>& args)
{
    const bool repeats_line_feed =
        std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.find('\n') != std::string::npos; });
    return text.compare(0, prefix.size(), prefix) == 0 && text.size() > prefix.size() && text.back() == '\n' &&
           (repeats_line_feed || text.find('\n') == text.size() - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args{"quorvex"};
    for (std::string& a : fuzz::split_arguments(data, size))
        args.push_back(std::move(a));
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = int(args.size());

    bench::LauncherOptions options;
    std::ostringstream out, err;
    const int rc = bench::parse_launcher_options(argc, argv.data(), options, out, err);
    if (rc == -1) {
        FUZZ_CHECK(err.str().empty() && !out.str().empty());
        return 0;
    }
    if (rc != 0) {
        FUZZ_CHECK(rc == 2);
        FUZZ_CHECK(out.str().empty() && one_line(err.str(), "quorvex: ", args));
        return 0;
    }
    FUZZ_CHECK(out.str().empty() && err.str().empty());

    const std::vector<std::string>& program = options.rig.args;
    FUZZ_CHECK(program.size() < args.size());
    const std::size_t first = args.size() - program.size();
    FUZZ_CHECK(std::equal(program.begin(), program.end(), args.begin() + std::ptrdiff_t(first)));
    if (!program.empty())
        FUZZ_CHECK(args[first].rfind("--", 0) != 0 || args[first - 1] == "--");
    FUZZ_CHECK(options.rig.drive_id >= 0 && options.rig.drive_id <= 7);
    if (options.rig.adapter) {
        const bench::AdapterJumpers& j = *options.rig.adapter;
        FUZZ_CHECK(j.irq >= 0 && j.irq <= 15 && j.dma >= 0 && j.dma <= 7 && j.scsi_id >= 0 && j.scsi_id <= 7);
    }
    if (!options.rig.target_url.empty())
        FUZZ_CHECK(options.rig.drive_image.empty() && !options.drive_named && !options.no_drive &&
                   options.rig.faults.empty());
    else
        FUZZ_CHECK(options.rig.drive_image == (options.no_drive ? "" : options.drive));
    FUZZ_CHECK(options.rig.clock == options.clock.value_or(options.script.empty() ? bench::ClockMode::real_time
                                                                                  : bench::ClockMode::virtual_time));
    return 0;
}
