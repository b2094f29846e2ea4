# Observation times from headers, and the timestep values they give.
tolmar_add_test(time_tests TimeTest.cpp)
target_link_libraries(time_tests PRIVATE fits_time)
