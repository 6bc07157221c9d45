// A fuzz target's input function run once over every file of its corpus, as
// libFuzzer replays one before it fuzzes: the empty input first, then each
// seed and past finding, each in a buffer of its own exact size (so that a
// sanitized build sees a read past its end).  The targets' checks abort on
// a failure, naming the check; this main names the input first.
//   NAME_fuzz FOLDER_OR_FILE...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run_one(const std::vector<char>& bytes)
{
    const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    LLVMFuzzerTestOneInput(data.get(), bytes.size());
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (std::filesystem::is_directory(argv[i], ec)) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i], ec))
                if (entry.is_regular_file(ec))
                    inputs.push_back(entry.path());
            if (ec) {
                std::fprintf(stderr, "%s: %s\n", argv[i], ec.message().c_str());
                return 1;
            }
        } else
            inputs.push_back(argv[i]);
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s FOLDER_OR_FILE... (no input found)\n", argv[0]);
        return 1;
    }
    std::sort(inputs.begin(), inputs.end());

    run_one({});
    for (const auto& input : inputs) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(input, ec);
        std::vector<char> bytes(ec ? 0 : size);
        std::ifstream file(input, std::ios::binary);
        if (ec || !file.read(bytes.data(), std::streamsize(bytes.size()))) {
            std::fprintf(stderr, "%s: cannot be read\n", input.c_str());
            return 1;
        }
        std::fprintf(stderr, "%s\n", input.c_str());
        run_one(bytes);
    }
    std::printf("%zu inputs replayed, and the empty one\n", inputs.size());
    return 0;
}
