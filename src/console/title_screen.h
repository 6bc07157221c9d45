// The library's title screen.
#pragma once

// Shows the title screen on page 0 and returns when a key is pressed (the key
// is dropped) or after 30 counts of the seconds counter, the screen cleared.
void draw_title_screen(const char* title);
