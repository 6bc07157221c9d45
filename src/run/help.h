// The help: seven pages on video page 1, leaving the menu on page 0 as it was.
#pragma once

// Shows the help pages until escape; PAGE-UP and PAGE-DOWN turn the pages.
void help();
