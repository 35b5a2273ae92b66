# The MP4 reader: atom tree, track and sample-table atoms, the file object.
target_sources(kp_mp4 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KpQTFileElement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KpQTFileElements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KpQTFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KpQTFileSamples.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KpQTFileFrameMap.cpp
)

if(KP_TESTS)
  add_executable(mp4_reader_tests
    ${CMAKE_CURRENT_LIST_DIR}/tests/QTFileElementTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/QTFileElementsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/QTFileTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/QTClipsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/QTSampleMapTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/QTFrameMapTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/QTClipSamplesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/QTDamagedClipsTest.cpp
  )
  target_compile_definitions(mp4_reader_tests PRIVATE
    KP_MP4_CLIPS_DIR="${CMAKE_CURRENT_LIST_DIR}/tests/clips")
  target_link_libraries(mp4_reader_tests PRIVATE kp_mp4 GTest::gtest_main)
  gtest_discover_tests(mp4_reader_tests)

  # Edge values in the committed clips' tables; a hang fails by the timeout.
  add_executable(mp4_edge_value_tests ${CMAKE_CURRENT_LIST_DIR}/tests/QTEdgeValuesTest.cpp)
  target_compile_definitions(mp4_edge_value_tests PRIVATE
    KP_MP4_CLIPS_DIR="${CMAKE_CURRENT_LIST_DIR}/tests/clips")
  target_link_libraries(mp4_edge_value_tests PRIVATE kp_mp4 GTest::gtest_main)
  gtest_discover_tests(mp4_edge_value_tests PROPERTIES TIMEOUT 300)

  # The map bound, checked by counting allocations: a binary of its own, since it
  # replaces the global operator new.
  add_executable(mp4_map_bound_tests ${CMAKE_CURRENT_LIST_DIR}/tests/QTMapBoundTest.cpp)
  target_link_libraries(mp4_map_bound_tests PRIVATE kp_mp4 GTest::gtest_main)
  gtest_discover_tests(mp4_map_bound_tests)
endif()

kp_add_fuzzer(mp4 SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/mp4/FuzzMP4.cpp LIBS kp_mp4)

if(KP_BENCHMARKS)
  find_package(benchmark REQUIRED)
  add_executable(mp4_reader_bench ${CMAKE_CURRENT_LIST_DIR}/bench/ReaderBench.cpp)
  target_include_directories(mp4_reader_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
  target_link_libraries(mp4_reader_bench PRIVATE kp_mp4 benchmark::benchmark)
endif()
