# The service program: entry, install and remove, service operation, /pass.
target_sources(quorsvc PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/InstallService.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PassCommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SchedulerWorker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServiceConfiguration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServiceSetup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StopSignal.cpp
)

# The unit template of dist/ becomes a string in the program; the file is copied only when its text changed.
set(quorsvc_unit_template ${PROJECT_SOURCE_DIR}/dist/quorsvc.service.in)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quorsvc_unit_template})
file(READ ${quorsvc_unit_template} quorsvc_unit_text)
set(quorsvc_generated ${PROJECT_BINARY_DIR}/generated)
file(WRITE ${quorsvc_generated}/service/UnitTemplate.h.new
    "#pragma once\n\n// Generated from dist/quorsvc.service.in.\ninline const char* const UnitTemplate = R\"unit(${quorsvc_unit_text})unit\";\n")
configure_file(${quorsvc_generated}/service/UnitTemplate.h.new ${quorsvc_generated}/service/UnitTemplate.h COPYONLY)
target_include_directories(quorsvc PRIVATE ${quorsvc_generated})
