# MPEG-2 header scanning and the video frame map with its queries.
target_sources(kp_mp4 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FrameMapList.cpp
)
