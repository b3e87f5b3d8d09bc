# The acceptance test drives real programs through a real display for several minutes: it runs alone, so
# a loaded machine does not starve its windows, and with a longer limit than the suite's default.
set_tests_properties(
  console_acceptance_console_acceptance_test.console_acceptance.an_administrator_runs_the_server_through_the_console
  PROPERTIES RUN_SERIAL TRUE TIMEOUT 1200)
