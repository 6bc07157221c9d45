# The campaign tests.
set(SOURCES
  judge_test.cpp
  pictures_test.cpp
  provenance_test.cpp
  reproducer_test.cpp
  utility_end_test.cpp
)
