# The terminal front end.
set(SOURCES
  bench_text.cpp
  code_page_437.cpp
  terminal.cpp
  terminal_keys.cpp
  terminal_restore.cpp
)
