# The bench tests.
set(SOURCES
  adapter_test.cpp
  ccb_data_phase_test.cpp
  defect_list_test.cpp
  drive_command_table_test.cpp
  drive_faults_test.cpp
  drive_image_test.cpp
  drive_target_test.cpp
  drive_tool_test.cpp
  launcher_options_test.cpp
  pc_test.cpp
  script_test.cpp
  scsi_trace_test.cpp
  sense_format_test.cpp
  terminal_keys_test.cpp
  terminal_text_test.cpp
)
