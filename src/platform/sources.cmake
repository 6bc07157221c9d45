# The platform layer's file service and the DOS names.
set(SOURCES
  dos_names.cpp
  files.cpp
)
