# The acceptance test drives real programs through a real display for a few minutes: it starts first, so the
# rest of the suite runs beside it instead of after it, and it has a longer limit than the suite's default.
# Its steps wait on what they need (a window, a file, the screen), so a loaded machine slows it down but
# does not break it.
set_tests_properties(
  tests_console_acceptance_console_acceptance_test.console_acceptance.an_administrator_runs_the_server_through_the_console
  PROPERTIES COST 100000 TIMEOUT 1200)
