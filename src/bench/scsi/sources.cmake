# The SCSI bus, the command set's encoding, the sense tables, the trace and the real target.
set(SOURCES
  bus.cpp
  command_set.cpp
  iscsi_target.cpp
  sense_format.cpp
  sense_names.cpp
  trace.cpp
  unit_answer.cpp
)
