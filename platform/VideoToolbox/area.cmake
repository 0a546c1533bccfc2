# VideoToolbox: H.264 compression sessions encode with libx264. The stand-in's own consumers
# (control surface, tests, benchmarks) may call x264 too, for references.
find_package(PkgConfig REQUIRED)
pkg_check_modules(X264 REQUIRED IMPORTED_TARGET x264)
target_link_libraries(panevo_platform PRIVATE PkgConfig::X264)
target_link_libraries(panevo_platform_internal INTERFACE PkgConfig::X264)
