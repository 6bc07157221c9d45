# The drive's operations: firmware, EEPROM, read/write channel, security access, the reserved-area map.
set(SOURCES
  access_key.cpp
  code_verification.cpp
  completion.cpp
  drive_commands.cpp
  eeprom_access.cpp
  eeprom_update.cpp
  firmware_download.cpp
  read_write_channel.cpp
  reserved_area_map.cpp
  security_access.cpp
)
