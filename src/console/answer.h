// The answer to a question: one key without echo, a lower-case letter
// turned into upper case.  'Y' is yes wherever a question asks yes or no.
#pragma once

#include <cstdint>

int8_t get_key_upper();
