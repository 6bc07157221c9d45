# The modelled AHA-1540 and its CCB engine.
set(SOURCES
  aha1540.cpp
  ccb_data_phase.cpp
  ccb_engine.cpp
)
