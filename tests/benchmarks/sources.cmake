# The benchmarks.
set(SOURCES
  drive_command_benchmark.cpp
  go_benchmark.cpp
  round_trip_benchmark.cpp
)
