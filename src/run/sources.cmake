# The flow of a run: the start, the menu and prompts, the control file, the preparation's sequence.
set(SOURCES
  command_prompt.cpp
  control_file.cpp
  download_sequence.cpp
  drive_selection.cpp
  help.cpp
  preparation.cpp
  program_start.cpp
  reserved_area_formatting.cpp
  restore_save.cpp
)
# The program's entry, built apart so that tests link the pieces without it.
set(MAIN main.cpp)
