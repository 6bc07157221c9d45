# The fault campaign.
set(SOURCES
  campaign.cpp
  difference.cpp
  fault_kinds.cpp
  folder_variants.cpp
  forked_runs.cpp
  journal.cpp
  judge.cpp
  known_reruns.cpp
  manifest.cpp
  merge.cpp
  ordered_csv.cpp
  pairs.cpp
  outputs.cpp
  pictures.cpp
  progress.cpp
  prompts.cpp
  reproducer.cpp
  results.cpp
  run_end.cpp
  sha256.cpp
  text.cpp
)
# The files the seam through which tests plant faults in the runs reaches
# into: built once without it and once with it (quorvex_campaign_planted).
set(SEAMED
  one_run.cpp
  policy_operator.cpp
)
# The seam itself.
set(PLANTED planted_fault.cpp)
# The quorvex-campaign program.
set(MAIN quorvex_campaign.cpp)
