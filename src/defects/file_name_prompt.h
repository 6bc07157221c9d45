// Asking for the name of a defect-list or manufacture-data file.
#pragma once

// Prints the prompt and reads an echoed line into the 80-character field;
// an empty line gives the default name.
void read_file_name(char* field, const char* prompt, const char* default_name);
