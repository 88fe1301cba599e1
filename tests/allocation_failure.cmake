# The unit tests replace the global operator new and delete with ones that can
# be told to fail (failing_new.h), so that the plug-in's own allocations can
# be made to fail one at a time.
target_sources(corvelle_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/failing_new.cpp)
