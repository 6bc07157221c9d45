# The drive tool.
set(SOURCES
  drive_tool.cpp
)
# The quorvex-drive program.
set(MAIN quorvex_drive.cpp)
