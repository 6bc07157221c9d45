# The transfer buffers and the files loaded into them.
set(SOURCES
  buffer_file.cpp
  buffers.cpp
  temporary_name.cpp
)
