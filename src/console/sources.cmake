# The console: screen, keyboard, timer, answers, the viewer and the exit.
set(SOURCES
  answer.cpp
  keyboard.cpp
  screen.cpp
  timer.cpp
  title_screen.cpp
  viewer.cpp
)
