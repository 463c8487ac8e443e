# Read by ctest after the discovered tests: the slow ones that start the
# program or run it in tmux keep their label and are also labelled slow.
foreach(test IN LISTS qs_slow_process_tests)
  set_tests_properties("${test}" PROPERTIES LABELS "process;slow")
endforeach()
foreach(test IN LISTS qs_tmux_tests)
  set_tests_properties("${test}" PROPERTIES LABELS "tmux;slow")
endforeach()
