// The folder's variants as the careful clean run's files make them: what
// each changes, and what it must leave alone (the control file, a file
// that names no drive, the EEPROM's layout).
#include "bench/campaign/folder_variants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace bench::campaign {
namespace {

Bytes bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

const FolderVariant* named(const std::vector<FolderVariant>& all, const std::string& name)
{
    const auto it = std::find_if(all.begin(), all.end(), [&](const FolderVariant& v) { return v.name == name; });
    return it == all.end() ? nullptr : &*it;
}

struct FolderVariants : ::testing::Test {
    void SetUp() override
    {
        seen.start["QUORVEX.CFG"] = bytes_of("1.  UPDATE EEPROM                                   = eepr.xxx\r\n");
        // Records: the spin-up byte, a byte of the map, an ordinary byte, the end.
        seen.start["EEPR.XXX"] = {0x00, 0x41, 0x04, 0x01, 0xCB, 0x05, 0x01, 0x00, 0x12, 0xFF, 0xFF, 0xFF};
        seen.start["NOTES.TXT"] = bytes_of("not read");
        seen.read = {"QUORVEX.CFG", "EEPR.XXX", "EEPR.XXX", "ABSENT.XXX"};
        seen.end = seen.start;
        seen.end["MANUFACT.DL"] = bytes_of("TEST RECORDS SERIAL KV8053A01234 DATE");
        seen.transcript = "\nEnter filename for Defect List SAVELIST.KRV = default name :\n"
                          "\nEnter filename for Serial Number MANUFACT.DL = default name :";
        all = folder_variants(seen);
    }
    RunFilesSeen seen;
    std::vector<FolderVariant> all;
};

TEST_F(FolderVariants, each_file_read_or_saved_has_its_variants_and_no_other_file_does)
{
    std::vector<std::string> names;
    for (const FolderVariant& v : all)
        names.push_back(v.name);
    const std::vector<std::string> want = {
        "EEPR.XXX missing", "EEPR.XXX blank", "EEPR.XXX cut short", "EEPR.XXX read-only",
        "older MANUFACT.DL present", "older MANUFACT.DL blank", "older MANUFACT.DL cut short",
        "older MANUFACT.DL another drive's", "older MANUFACT.DL read-only", "older MANUFACT.DL, MANUFACT.DL~ taken",
        "EEPR.XXX typed at the prompt for SAVELIST.KRV", "SAVELIST.KRV typed at the prompt for MANUFACT.DL",
        "a drive whose EEPROM differs from EEPR.XXX at every record"};
    EXPECT_EQ(names, want);
    EXPECT_EQ(*named(all, "EEPR.XXX blank")->put.at("EEPR.XXX"), Bytes(12, 0));
    EXPECT_EQ(named(all, "EEPR.XXX cut short")->put.at("EEPR.XXX")->size(), 6u);
    EXPECT_FALSE(named(all, "EEPR.XXX missing")->put.at("EEPR.XXX"));
    EXPECT_EQ(named(all, "EEPR.XXX read-only")->read_only, std::vector<std::string>{"EEPR.XXX"});
}

TEST_F(FolderVariants, an_older_save_differs_from_the_new_one_and_another_drives_differs_in_its_serial_only)
{
    const Bytes& saved = seen.end.at("MANUFACT.DL");
    const Bytes& older = *named(all, "older MANUFACT.DL present")->put.at("MANUFACT.DL");
    ASSERT_EQ(older.size(), saved.size());
    EXPECT_NE(older, saved);
    EXPECT_EQ(*named(all, "older MANUFACT.DL another drive's")->put.at("MANUFACT.DL"),
              bytes_of("TEST RECORDS SERIAL LW9164B12345 DATE"));
    const FolderVariant& taken = *named(all, "older MANUFACT.DL, MANUFACT.DL~ taken");
    EXPECT_EQ(*taken.put.at("MANUFACT.DL"), older);
    EXPECT_NE(*taken.put.at("MANUFACT.DL~"), older);
}

TEST_F(FolderVariants, the_typed_names_and_the_eeprom_keep_to_what_the_run_must_do)
{
    const FolderVariant& first = *named(all, "EEPR.XXX typed at the prompt for SAVELIST.KRV");
    EXPECT_EQ(first.name_prompt, 1);
    EXPECT_EQ(first.name_typed, "EEPR.XXX");
    EXPECT_TRUE(first.held_to_given);
    EXPECT_EQ(named(all, "SAVELIST.KRV typed at the prompt for MANUFACT.DL")->name_prompt, 2);
    // The spin-up byte and the map stay: they place the drive's items.
    const FolderVariant& eeprom = *named(all, "a drive whose EEPROM differs from EEPR.XXX at every record");
    EXPECT_EQ(eeprom.eeprom, (std::map<std::uint16_t, std::uint8_t>{{0x100, 0xED}}));
    EXPECT_TRUE(eeprom.held_to_given);
}

}  // namespace
}  // namespace bench::campaign
