target_sources(quorsvc PRIVATE ${CMAKE_CURRENT_LIST_DIR}/RunCommand.cpp ${CMAKE_CURRENT_LIST_DIR}/ForegroundRuns.cpp)
