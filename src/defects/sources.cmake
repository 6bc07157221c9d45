# The defect list and the manufacture data: save, restore, verify, their files.
set(SOURCES
  defect_restore.cpp
  defect_save.cpp
  defect_verify.cpp
  manufacture_data.cpp
  three_copy_check.cpp
)
