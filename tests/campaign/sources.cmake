# The campaign tests.
set(SOURCES
  campaign_outputs_test.cpp
  fault_kinds_test.cpp
  folder_variants_test.cpp
  judge_test.cpp
  known_reruns_test.cpp
  pairs_test.cpp
  pictures_test.cpp
  planted_faults_test.cpp
  provenance_test.cpp
  reproducer_test.cpp
  utility_end_test.cpp
)
