# The run's parameters and the state the operations share.
set(SOURCES
  parameters.cpp
)
