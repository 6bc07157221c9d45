# Headless scripts and their runner.
set(SOURCES
  script.cpp
  script_runner.cpp
)
