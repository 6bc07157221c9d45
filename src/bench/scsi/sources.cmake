# The SCSI bus, the sense tables, the trace and the real target.
set(SOURCES
  bus.cpp
  iscsi_target.cpp
  sense_format.cpp
  sense_names.cpp
  trace.cpp
  unit_answer.cpp
)
