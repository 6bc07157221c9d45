/*
 * Reads one key and folds a-z; extended keys stay 0.
 */
#include "console/answer.h"

#include "console/console.h"

int8_t get_key_upper()
{
    const int key = get_key();
    return int8_t(key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key);
}
