# sweep_driver: one real sweep of a prefix on the in-memory screen; the e2e
# sweep tests run it in network namespaces.
add_executable(sweep_driver ${CMAKE_CURRENT_LIST_DIR}/sweep_driver.cpp)
target_link_libraries(sweep_driver PRIVATE vantrel_test_support vantrel_discovery)

# icmp_responder: odd and hostile devices on the wire of a test namespace.
add_executable(icmp_responder ${CMAKE_CURRENT_LIST_DIR}/icmp_responder.cpp)
target_link_libraries(icmp_responder PRIVATE vantrel_platform)
