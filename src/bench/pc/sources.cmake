# The modelled PC: memory, I/O bus, interrupt and DMA controllers, timer, keyboard, video, scheduler.
set(SOURCES
  dma_controller.cpp
  interval_timer.cpp
  io_bus.cpp
  key_names.cpp
  keyboard.cpp
  memory.cpp
  pc.cpp
  pic.cpp
  scheduler.cpp
  video.cpp
)
