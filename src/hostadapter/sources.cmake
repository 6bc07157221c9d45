# The host adapter: its engine, the SCSI commands, discovery and the status judge.
set(SOURCES
  commands.cpp
  discovery.cpp
  engine.cpp
  exit.cpp
  status.cpp
)
