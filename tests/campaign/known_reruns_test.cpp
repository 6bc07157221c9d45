// The digest a forked campaign tells careful reruns apart by: one is taken
// from another run's only where everything the rerun is given is the same.
#include "bench/campaign/known_reruns.h"

#include <gtest/gtest.h>
#include <functional>

#include "bench/drive/factory.h"

namespace bench::campaign {
namespace {

struct Start {
    DriveImage image = factory_image({});
    FolderFiles files{{"QUORVEX.CFG", {'c', 'f', 'g'}}, {"SAVELIST.KRV", {1, 2, 3, 4}}};
    std::string recalled;

    std::string digest() const { return rerun_digest(image, files, recalled); }
};

TEST(KnownReruns, every_change_in_what_a_rerun_is_given_gives_another_digest)
{
    const Start start;
    const std::string digest = start.digest();
    const struct {
        const char* change;
        std::function<void(Start&)> make;
    } cases[] = {
        {"an EEPROM byte", [](Start& s) { s.image.eeprom.write(0x41, 0x04); }},
        {"a byte of a track",
         [](Start& s) {
             std::vector<std::uint8_t> sector(sector_bytes, 0);
             sector[7] = 1;
             s.image.reserved_area.write({7, 3}, 1, sector);
         }},
        {"a track formatted",
         [](Start& s) { s.image.reserved_area.format_track(s.image.eeprom.map().manufacture_data); }},
        {"the access key", [](Start& s) { s.image.access_key[0] ^= 1; }},
        {"the jumper", [](Start& s) { s.image.jumper_installed = false; }},
        {"a stored fault", [](Start& s) { s.image.faults = {std::string("op=any,nth=1,do=timeout")}; }},
        {"a file's byte", [](Start& s) { s.files["SAVELIST.KRV"][3] = 5; }},
        {"a file cut short", [](Start& s) { s.files["SAVELIST.KRV"].pop_back(); }},
        {"a file renamed", [](Start& s) { s.files["SAVELIST.KRX"] = s.files.extract("SAVELIST.KRV").mapped(); }},
        {"a file added", [](Start& s) { s.files["SAVELIST.KR~"] = {}; }},
        {"a file gone", [](Start& s) { s.files.erase("QUORVEX.CFG"); }},
        {"what the operator recalls", [](Start& s) { s.recalled = "The defect list read back differs\n"; }},
        // One file's bytes moved to the end of the other's: the same bytes
        // in all, run together alike were their lengths not counted.
        {"a byte moved between files",
         [](Start& s) {
             s.files["QUORVEX.CFG"].push_back(1);
             s.files["SAVELIST.KRV"].erase(s.files["SAVELIST.KRV"].begin());
         }},
    };
    for (const auto& c : cases) {
        Start changed;
        c.make(changed);
        EXPECT_NE(changed.digest(), digest) << c.change;
    }
}

TEST(KnownReruns, the_same_bytes_give_the_same_digest_however_they_are_held)
{
    const Start start;
    Start copy = start;  // its tracks shared with start's
    // A track written again with what it holds gets a copy of its own.
    const TrackAddress manufacture = copy.image.eeprom.map().manufacture_data;
    const auto track = copy.image.reserved_area.read(manufacture, korva_geometry.sectors_per_track);
    copy.image.reserved_area.write(manufacture, korva_geometry.sectors_per_track, track);
    EXPECT_EQ(copy.digest(), start.digest());
}

}  // namespace
}  // namespace bench::campaign
