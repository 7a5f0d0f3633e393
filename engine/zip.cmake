target_sources(
    quorvel_engine
    PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DeflatePiece.cpp ${CMAKE_CURRENT_LIST_DIR}/GrowingFileDeflater.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ZipArchive.cpp ${CMAKE_CURRENT_LIST_DIR}/ZipBlockDeflater.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ZipDeflateSource.cpp ${CMAKE_CURRENT_LIST_DIR}/ZipStep.cpp)
target_link_libraries(quorvel_engine PUBLIC PkgConfig::LIBZIP PkgConfig::LIBDEFLATE ZLIB::ZLIB Threads::Threads)
