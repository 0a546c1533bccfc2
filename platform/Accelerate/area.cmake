# Accelerate: vImage's 8-bit plane scaling and reflection run on libyuv (Debian's libyuv-dev),
# whose SIMD row functions beat our own portable loops at comparable quality (bench_vimage).
find_path(YUV_INCLUDE_DIR libyuv.h REQUIRED)
find_library(YUV_LIBRARY yuv REQUIRED)
target_include_directories(panevo_platform PRIVATE ${YUV_INCLUDE_DIR})
target_link_libraries(panevo_platform PRIVATE ${YUV_LIBRARY})
