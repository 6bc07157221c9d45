# The bench's shared pieces: the rig, the long options, output files, the version.
set(SOURCES
  long_options.cpp
  output_file.cpp
  rig.cpp
  version.cpp
)
