// The command prompt on row 23 of the menu and the modify screen that edits
// the parameter globals in place.
#pragma once

#include <cstdint>

#include "parameters/parameters.h"

constexpr int PROMPT_FIELD_SIZE = 80;

extern char prompt_string[PROMPT_FIELD_SIZE];          // the command prompt line
extern int8_t modebyte;                                // the command key, upper case
extern uint8_t flag;                                   // 1 once edited since the last offer to save
extern char instring[PROMPT_FIELD_SIZE];               // the line typed at the modify prompt
extern char blank_filename_string[PROMPT_FIELD_SIZE];  // spaces that erase a value on the menu

// Runs the command prompt and the modify screen until an action key is
// pressed; returns with update_flag set, the parameters cleared as the action
// asks, and the one offer to save edited parameters made.  'E', line 16 of the
// modify screen and a refused 'R' or 'S' end the program.
void command_prompt();
