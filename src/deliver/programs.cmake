# vantrel-deliver-metrics, the root step of the report service, installed in
# the helper folder.
add_executable(vantrel_deliver_metrics ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(vantrel_deliver_metrics PRIVATE vantrel_platform)
set_target_properties(vantrel_deliver_metrics PROPERTIES OUTPUT_NAME vantrel-deliver-metrics)
install(TARGETS vantrel_deliver_metrics DESTINATION ${VANTREL_HELPER_DIR})
