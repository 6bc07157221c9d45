# The quorvex program's options.
set(SOURCES
  launcher_options.cpp
)
# The quorvex program.
set(MAIN quorvex.cpp)
