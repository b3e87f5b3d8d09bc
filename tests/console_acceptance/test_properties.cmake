# The acceptance stories drive real programs through a real display for a few minutes: they start first, so
# the rest of the suite runs beside them instead of after them, and they have a longer limit than the
# suite's default. Their steps wait on what they need (a window, a file, the screen), so a loaded machine
# slows them down but does not break them.
set_tests_properties(
  tests_console_acceptance_console_acceptance_test.console_acceptance.an_administrator_runs_the_server_through_the_console
  tests_console_acceptance_console_acceptance_test.console_acceptance.a_list_left_without_a_choice_and_a_saved_password_change_nothing_stored
  PROPERTIES COST 100000 TIMEOUT 1200)
