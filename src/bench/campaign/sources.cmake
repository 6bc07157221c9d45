# The fault campaign.
set(SOURCES
  campaign.cpp
  difference.cpp
  fault_kinds.cpp
  forked_runs.cpp
  journal.cpp
  judge.cpp
  manifest.cpp
  merge.cpp
  one_run.cpp
  outputs.cpp
  pictures.cpp
  policy_operator.cpp
  progress.cpp
  prompts.cpp
  reproducer.cpp
  results.cpp
  sha256.cpp
  text.cpp
)
# The seam through which tests plant faults in the runs (quorvex_campaign_planted).
set(PLANTED planted_fault.cpp)
# The quorvex-campaign program.
set(MAIN quorvex_campaign.cpp)
