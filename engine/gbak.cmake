target_sources(quorvel_engine PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/GbakCommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BackupNaming.cpp)
