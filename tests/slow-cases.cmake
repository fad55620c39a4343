# Cases over about five seconds in tests whose other cases are quick, as
# "test:case:labels". Read by ctest after the cases each test lists (in
# <test>_TESTS); a case of a test not built yet is passed over.
foreach(entry http_test:HttpTest.TimeOutCountsFromTheLastByteThatMoved:net)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 test)
  list(GET parts 1 case)
  list(GET parts 2 labels)
  list(FIND ${test}_TESTS "${case}" found)
  if(NOT found EQUAL -1)
    set_tests_properties("${case}" PROPERTIES LABELS "${labels};slow")
  endif()
endforeach()
