/*
 * Checks how get_filename takes the value after an equals sign out of a control file's text, one
 * table row per test. Each row gives the text, the expected value or null, and where prevbufptr
 * must stand afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "run/control_file.h"

namespace {

struct value_case {
    const char* name;
    const char* text;
    const char* value;  // null: no value
    const char* rest;   // the text from prevbufptr on afterwards
};

// The character that ends a value is used up, and prevbufptr points just behind it: "FAR\r\n"
// leaves "\n", "A.B\n" leaves the next line. At the end of the text it stays on the terminator,
// leaving "".
const value_case value_cases[] = {
    {"value_after_label_and_equals", "UPDATE EEPROM      = EEPR8053.XXX\r\nNEXT", "EEPR8053.XXX", "\nNEXT"},
    {"equals_then_blank_before_line_end_gives_none", "UPDATE EEPROM      = \r\nNEXT = X", nullptr, "UNMOVED"},
    {"two_words_give_the_first", "UPDATE EEPROM = FIRST SECOND\r\n", "FIRST", "SECOND\r\n"},
    {"blanks_after_equals_are_skipped", "UPDATE EEPROM =     FAR\r\n", "FAR", "\n"},
    {"equals_on_a_later_line_is_not_taken", "UPDATE EEPROM\r\nNEXT = X\r\n", nullptr, "UNMOVED"},
    {"line_feed_alone_ends_a_line", "UPDATE EEPROM = \nNEXT = X\n", nullptr, "UNMOVED"},
    {"value_ended_by_line_feed_alone", "UPDATE EEPROM = A.B\nNEXT = X\n", "A.B", "NEXT = X\n"},
    {"value_at_end_of_text_stops_there", "UPDATE EEPROM = LAST", "LAST", ""},
    {"equals_at_end_of_text_gives_none", "UPDATE EEPROM =", nullptr, "UNMOVED"},
};

class GetFilename : public testing::TestWithParam<value_case> {};

TEST_P(GetFilename, takes_the_first_word_after_the_equals_sign)
{
    const value_case& c = GetParam();
    std::string text = c.text;
    char unmoved[] = "UNMOVED";
    // Marks the pointer, so a row without a value can show that prevbufptr was left alone.
    prevbufptr = unmoved;

    char* value = get_filename(text.data());

    if (c.value == nullptr) {
        EXPECT_EQ(value, nullptr);
    } else {
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, c.value);
    }
    EXPECT_STREQ(prevbufptr, c.rest);
}

INSTANTIATE_TEST_SUITE_P(Lines, GetFilename, testing::ValuesIn(value_cases),
                         [](const testing::TestParamInfo<value_case>& test) { return test.param.name; });

}  // namespace
