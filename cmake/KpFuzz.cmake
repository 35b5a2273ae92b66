# kp_add_fuzzer(<name> SOURCES ... LIBS ... [SEEDS file...])
# Makes the libFuzzer executable fuzz_<name> (only when KP_FUZZ is on). Its seed corpus
# lives in <folder>/fuzz/<name>/corpus and saved crash inputs in <folder>/fuzz/<name>/crashes;
# SEEDS are files kept elsewhere (committed clips) replayed with them. scripts/fuzz-replay.sh
# replays all three.
function(kp_add_fuzzer name)
  if(NOT KP_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;SEEDS" ${ARGN})
  add_executable(fuzz_${name} ${F_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  list(JOIN F_SEEDS " " seeds)
  file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt "fuzz_${name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name} ${seeds}\n")
endfunction()
