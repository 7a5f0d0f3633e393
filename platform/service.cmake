# Service manager (systemd), system log, GBAK locations.
target_sources(quorvel_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/GbakLocations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServiceManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SystemLog.cpp
)
target_link_libraries(quorvel_platform PUBLIC PkgConfig::SYSTEMD)
