# The bench's judgement of its own figures (bench/targets.py, bench/phases.py):
# which target a run's figures meet. It runs no program and times nothing.
add_test(NAME bench_judgement
  COMMAND /usr/bin/python3 -m pytest -p no:cacheprovider -q -rfEs ${CMAKE_CURRENT_LIST_DIR}/bench/test_judgement.py
  WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/bench)
set_tests_properties(bench_judgement PROPERTIES
  LABELS bench
  TIMEOUT 60
  ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;TM_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
