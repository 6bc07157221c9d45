// What quorvex-campaign reads from other machines and from a killed run of
// its own, as arbitrary bytes: a shard's manifest, a shard's CSV, the
// journal --resume takes rows from.  Each is refused with a message naming
// a line, or taken whole and written back to the same bytes; a journal row
// is only ever one of its whole, intact lines.
#include <cstdint>
#include <string>
#include <vector>

#include "bench/campaign/journal.h"
#include "bench/campaign/manifest.h"
#include "bench/campaign/results.h"
#include "fuzz_support.h"

namespace {

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(text.substr(from, nl - from + 1));
    if (from < text.size())
        lines.push_back(text.substr(from));
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace bench::campaign;
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string error;
    switch (data[0] % 3) {
    case 0: {
        Manifest m;
        if (parse_manifest(text, m, error))
            FUZZ_CHECK(manifest_text(m) == text && differing_field(m, m).empty());
        else
            FUZZ_CHECK(error.rfind("line ", 0) == 0);
        break;
    }
    case 1: {
        std::vector<Row> rows;
        if (parse_csv(text, "shard/campaign.csv", rows, error))
            FUZZ_CHECK(csv_text(rows) == text);
        else
            FUZZ_CHECK(rows.empty() && error.rfind("shard/campaign.csv: line ", 0) == 0);
        break;
    }
    case 2: {
        std::vector<Row> rows;
        std::vector<int> damaged;
        parse_journal(text, rows, damaged);
        const std::vector<std::string> lines = lines_of(text);
        FUZZ_CHECK(rows.size() + damaged.size() == lines.size());
        // The rows are the lines not reported damaged, in order, each as it was.
        std::size_t r = 0, d = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (d < damaged.size() && damaged[d] == int(i + 1)) {
                ++d;
                continue;
            }
            FUZZ_CHECK(r < rows.size() && journal_line(rows[r++]) == lines[i]);
        }
        FUZZ_CHECK(r == rows.size() && d == damaged.size());
        break;
    }
    }
    return 0;
}
