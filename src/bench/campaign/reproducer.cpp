#include "bench/campaign/reproducer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "bench/campaign/sha256.h"
#include "bench/output_file.h"

namespace bench::campaign {

namespace fs = std::filesystem;

namespace {

// Single quotes for the shell.
std::string shell_word(const std::string& s)
{
    // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

bool copy_folder(const fs::path& from, const fs::path& to, std::string& error)
{
    std::error_code ec;
    fs::create_directories(to, ec);
    for (const auto& entry : fs::directory_iterator(from, ec)) {
        if (!entry.is_regular_file(ec))
            continue;
        fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing, ec);
        // With its time, as DOS's COPY keeps it: the utility dates the saved
        // copies it offers by it, in a copy as in the folder.
        if (!ec)
            fs::last_write_time(to / entry.path().filename(), fs::last_write_time(entry.path(), ec), ec);
        if (ec)
            break;
    }
    if (ec)
        error = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
    return !ec;
}

std::string end_state(const fs::path& folder, std::string& error)
{
    std::error_code ec;
    std::vector<std::string> names;
    // As the shell's * finds them: the files whose names do not begin with a dot.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec) && entry.path().filename().string()[0] != '.')
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& name : names) {
        std::string hex;
        if (!sha256_file((folder / name).string(), hex, error))
            return {};
        // sha256sum's own escape for a name that would break its line.
        std::string written;
        for (char c : name)
            written += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : std::string(1, c);
        listing += (written == name ? "" : "\\") + hex + "  " + written + "\n";
    }
    if (ec)
        error = "cannot read " + folder.string() + ": " + ec.message();
    return listing;
}

std::string reproducer_name(const Row& row)
{
    std::string name = row.action + "-" + row.policy + "-k" + std::to_string(row.k) + "-" + row.fault;
    if (row.k2)
        name += "-k" + std::to_string(row.k2) + "-" + row.fault2;
    for (char& c : name)
        if (c == ' ')
            c = '-';
    if (!row.variant.empty())
        name += "-in-";
    // A variant's name holds file names: only their letters, digits and dots stay.
    for (char c : row.variant)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' ? c : '-';
    return name;
}

namespace {

// folder/, run.script, transcript.txt and repro.sh in `dir`, for one run;
// `about` are repro.sh's first comment lines.
bool write_replay(const fs::path& dir, const std::string& quorvex, const std::string& image,
                  const std::vector<std::string>& faults, const Replay& run, const std::string& about,
                  std::string& error)
{
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!copy_folder(run.from, dir / "folder", error))
        return false;
    std::string command = "\"${QUORVEX:-" + quorvex + "}\" --drive " + shell_word(image);
    for (const std::string& fault : faults)
        if (!fault.empty())
            command += " --fault " + shell_word(fault);
    command += " --script \"$here/run.script\" --transcript \"$here/transcript.replayed\"";
    const std::string sh =
        "#!/bin/sh\n" + about +
        "# Runs it again in a scratch copy of folder/ (QUORVEX names another build)\n"
        "# and compares what it did with the campaign's run: the transcript, and the SHA-256\n"
        "# of every file the run left in its folder (end.sha256; the replay's in end.replayed).\n"
        "here=$(cd \"$(dirname \"$0\")\" && pwd)\n"
        "work=$(mktemp -d) && trap 'rm -rf \"$work\"' EXIT\n"
        "cp -p \"$here\"/folder/* \"$work\"/ && cd \"$work\" || exit 2\n" +
        command + "\n"
        "status=$?\n"
        "LC_ALL=C\n"
        "export LC_ALL\n"
        "for f in *; do if [ -f \"$f\" ]; then sha256sum -- \"$f\"; fi; done >\"$here/end.replayed\"\n"
        "differ=$(cmp -s \"$here/transcript.txt\" \"$here/transcript.replayed\" || echo \"the transcript\"\n"
        "  awk 'function key(line) { return substr(line, 1, 1) == \"\\\\\" ? substr(line, 2) : line }\n"
        "       NR == FNR { k = key($0); want[substr(k, 67)] = substr(k, 1, 64); next }\n"
        "       { k = key($0); name = substr(k, 67); if (!(name in want) || want[name] != substr(k, 1, 64)) print name\n"
        "         delete want[name] }\n"
        "       END { for (name in want) print name }' \"$here/end.sha256\" \"$here/end.replayed\" | sort)\n"
        "if [ -z \"$differ\" ]; then\n"
        "  echo \"repro.sh: the same run\"\n"
        "else\n"
        "  echo \"repro.sh: not the same run: differs in $(echo \"$differ\" | paste -sd, - | sed 's/,/, /g')\"\n"
        "fi\n"
        "exit $status\n";
    if (!write_whole_file((dir / "run.script").string(), run.script, error) ||
        !write_whole_file((dir / "transcript.txt").string(), run.transcript, error) ||
        !write_whole_file((dir / "end.sha256").string(), run.end_state, error) ||
        !write_whole_file((dir / "repro.sh").string(), sh, error))
        return false;
    chmod((dir / "repro.sh").c_str(), 0755);
    return true;
}

}  // namespace

std::string write_reproducer(const std::string& out_dir, const ReproducerInputs& inputs, std::string& error)
{
    const std::string name = "bad/" + reproducer_name(inputs.row);
    const fs::path dir = fs::path(out_dir) / name;
    const Row& r = inputs.row;
    const std::string about =
        "# " + r.cell() + ": " + verdict_name(r.verdict) + (r.detail.empty() ? "" : ": " + r.detail) + "\n" +
        (r.fault == "killed and rerun" || r.fault2 == "killed and rerun"
             ? "# folder/ is the bench folder as the kill at command " + std::to_string(r.k2 ? r.k2 : r.k) +
                   " left it; this is the rerun.\n"
             : "") +
        (inputs.fault_ahead.empty() ? ""
                                    : "# The second fault is armed first: where both hit a command, it decides.\n") +
        (inputs.rerun ? "# rerun/ holds the careful rerun that did not recover the drive.\n" : "");
    if (!write_replay(dir, inputs.quorvex, inputs.image, {inputs.fault_ahead, inputs.fault},
                      {inputs.script, inputs.transcript, inputs.end_state, inputs.from}, about, error))
        return {};
    if (inputs.rerun &&
        !write_replay(dir / "rerun", inputs.quorvex, inputs.image, {}, *inputs.rerun,
                      "# " + r.cell() + ": the careful rerun, from the folder as the run left it.\n", error))
        return {};
    return name;
}

}  // namespace bench::campaign
