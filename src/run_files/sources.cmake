# The files of a run: the names asked for and given, and the save that
# keeps what it replaces.
set(SOURCES
  file_name_prompt.cpp
  save_file.cpp
)
