# delay_link: a slow link between the terminal and the program, for the
# end-to-end tests of a remote session.
add_executable(delay_link ${CMAKE_CURRENT_LIST_DIR}/delay_link.cpp)
target_link_libraries(delay_link PRIVATE util)
