# The files of a run: the names asked for and given, the save that keeps
# what it replaces, and the record of the write-backs in progress.
set(SOURCES
  file_name_prompt.cpp
  save_file.cpp
  write_back_record.cpp
)
