# The companion program vuvaravozid.exe, installed in the helper folder.
add_library(vantrel_companion STATIC ${CMAKE_CURRENT_LIST_DIR}/companion.cpp)
target_include_directories(vantrel_companion PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vantrel_companion PUBLIC vantrel_run)

add_executable(vuvaravozid ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(vuvaravozid PRIVATE vantrel_companion)
set_target_properties(vuvaravozid PROPERTIES OUTPUT_NAME vuvaravozid.exe)
install(TARGETS vuvaravozid DESTINATION ${VANTREL_HELPER_DIR})
