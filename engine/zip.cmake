target_sources(quorvel_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ZipArchive.cpp)
target_link_libraries(quorvel_engine PUBLIC PkgConfig::LIBZIP ZLIB::ZLIB)
