# The DOS and BIOS services and the bench folder's overlay.
set(SOURCES
  bios_keyboard.cpp
  bios_time.cpp
  bios_video.cpp
  dos_console.cpp
  dos.cpp
  dos_memory.cpp
  folder_overlay.cpp
  port_io.cpp
  program_start.cpp
)
