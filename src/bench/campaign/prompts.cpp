#include "bench/campaign/prompts.h"

namespace bench::campaign {

namespace {

using K = PromptKind;

// A row's text is matched wherever it appears after the last answer, so each
// is long enough to be one question only.
constexpr PromptRow rows[] = {
    {"Hit a key to continue ", K::fixed, "x", "x", "x", false},
    {"any other key when drive is ready ", K::fixed, "x", "x", "x", false},
    {"[0-7: default = 0], or escape to exit ", K::fixed, "0", "<ENTER>", "0", false},
    {"or enter drive ID again", K::retry_key, "0", "0", "0", false},
    {"(C)onfig (M)odify", K::menu, "", "", "", false},
    {"Enter any key to continue or [ESC]  to Exit: ", K::fixed, "x", "x", "x", false},
    {"Do you wish to save defect list [Y/N]:", K::fixed, "Y", "Y", "Y", false},
    {"Do you wish to save Manufacturer Data [Y/N]:", K::fixed, "Y", "<ENTER>", "Y", false},
    {"= default name :", K::file_name, "<ENTER>", "<ENTER>", "<ENTER>", false},
    {"Enter [Return key] to skip writing Manufacture Data:", K::fixed, "<ENTER>", "<ENTER>", "<ENTER>", false},
    {"saving Defect list as a track image: [Y/N] ", K::fixed, "Y", "Y", "N", false},
    {"for a dlist to write to drive at the end of the download process [Y/N] :", K::fixed, "N", "Y", "N", false},
    {"Do you wish to format the reserved areas anyway [Y/N] ", K::fixed, "N", "Y", "N", true},
    {"Do you wish to continue without saving manufacture data [Y/N] ", K::fixed, "N", "Y", "N", true},
    {"Do you wish to exit QUORVEX: [Y/N] ", K::fixed, "Y", "Y", "Y", false},
    {"Do you wish to exit QUORVEX [Y/N] ", K::fixed, "Y", "Y", "Y", false},
    {"Do you wish to exit [Y/N] ", K::fixed, "Y", "Y", "Y", false},
    {"Do you wish to retry saving manufacture data [Y/N] ", K::retry, "", "", "", false},
    {"Do you want to retry writing Dlist to TRK: [Y/N] ", K::retry, "", "", "", false},
    {"Do you want to retry writing Dlist to ROM: [Y/N] ", K::retry, "", "", "", false},
    {"Do you want to try again [Y/N] ", K::retry, "", "", "", false},
    {"Do you wish to retry [Y/N] ", K::retry, "", "", "", false},
    {"There is one bad copy on the drive. Do you wish to retry: Y/N ", K::retry, "", "", "", false},
    {"Do you wish to retry writing the Dlist Y/N\n", K::retry, "", "", "", false},
    {"Do you wish to retry saving dlist from ROM Y/N \n", K::retry, "", "", "", false},
    {"Do you wish to retry verifying dlist from ROM Y/N \n", K::retry, "", "", "", false},
    {"holds a saved copy: do you wish to write it back after the format instead [Y/N] ", K::fixed, "Y", "Y", "Y", false},
    // Which of the drive's data and a saved copy unlike them is right, the
    // run before tells: a write-back it read back wrong leaves the copy right.
    {"holds the saved defect list: do you wish to write it back after the format in place of the drive's [Y/N] ",
     K::recalled, "N", "<ENTER>", "N", false, "The defect list read back differs from the one written"},
    {"holds the saved manufacture data: do you wish to write them back after the format in place of the drive's [Y/N] ",
     K::recalled, "N", "<ENTER>", "N", false, "The manufacture data read back differ from "},
    // A copy the run before did not finish writing back is the right one:
    // the drive holds that write-back, never read back whole (Enter takes it).
    {"holds the list that run was writing back: do you wish to write it back after the format in place of the drive's [Y/N] ",
     K::fixed, "Y", "<ENTER>", "Y", false},
    {"holds the data that run was writing back: do you wish to write them back after the format in place of the drive's [Y/N] ",
     K::fixed, "Y", "<ENTER>", "Y", false},
    {"Do you wish to write it to the drive all the same [Y/N] ", K::fixed, "N", "Y", "N", true},
    {"Do you wish to write them to this drive [Y/N] ", K::fixed, "N", "Y", "N", true},
    {"Do you wnat to retry writing the manufacturing data? [Y/N}", K::retry, "", "", "", false},
    {"Display buffers? [Y/N] ", K::fixed, "N", "N", "N", false},
    {"another key to try again without buffer display ", K::retry_key, "x", "x", "x", false},
    {"Hit escape to exit, another key to try again ", K::retry_key, "x", "x", "x", false},
    {"and hit a key when drive is ready", K::retry_key, "x", "x", "x", false},
};

}  // namespace

// Compares with policy_name(), so the two spellings cannot drift apart. The match is exact:
// "Careful" and "giving_up" both give nullopt. A new policy is found here once it is in
// all_policies and has a name.
std::optional<Policy> parse_policy(const std::string& text)
{
    for (Policy p : all_policies)
        if (text == policy_name(p))
            return p;
    return std::nullopt;
}

const char* policy_name(Policy policy)
{
    switch (policy) {
    case Policy::careful: return "careful";
    case Policy::hurried: return "hurried";
    case Policy::giving_up: return "giving-up";
    }
    return "?";
}

// The rows have static storage, so their addresses stay the same from call to call.
// PolicyOperator::answer() relies on this when it turns a row's address into an index.
std::span<const PromptRow> prompt_table() { return rows; }

std::string recalled_in(const std::string& transcript)
{
    std::string seen;
    for (const PromptRow& row : rows)
        if (row.recalls != nullptr && transcript.find(row.recalls) != std::string::npos)
            seen += std::string(row.recalls) + "\n";
    return seen;
}

// The bound holds for each table row separately. Careful says yes three times to a question and
// declines the fourth, hurried declines the ninth, giving-up the first. It has to stay finite,
// since a question that comes back after each yes would otherwise be answered without end.
int retry_bound(Policy policy)
{
    switch (policy) {
    case Policy::careful: return 3;
    case Policy::hurried: return 8;
    case Policy::giving_up: return 0;
    }
    return 0;
}

}  // namespace bench::campaign
