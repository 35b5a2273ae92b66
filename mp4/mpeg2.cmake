# MPEG-2 header scanning, the video frame map and its queries.
target_sources(kp_mp4 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MPEG2Headers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameMapList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameQueries.cpp
)

if(KP_TESTS)
  add_executable(mp4_frame_tests
    ${CMAKE_CURRENT_LIST_DIR}/tests/MPEG2HeadersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/FrameMapTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/FrameQueriesTest.cpp
  )
  target_link_libraries(mp4_frame_tests PRIVATE kp_mp4 GTest::gtest_main)
  gtest_discover_tests(mp4_frame_tests)
endif()

kp_add_fuzzer(mpeg2_headers SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/mpeg2_headers/FuzzMPEG2Headers.cpp LIBS kp_mp4)
kp_add_fuzzer(frame_queries SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/frame_queries/FuzzFrameQueries.cpp LIBS kp_mp4)

if(KP_BENCHMARKS)
  find_package(benchmark REQUIRED)
  add_executable(mp4_frame_bench ${CMAKE_CURRENT_LIST_DIR}/bench/FrameQueriesBench.cpp)
  target_link_libraries(mp4_frame_bench PRIVATE kp_mp4 benchmark::benchmark)
endif()
