# AppKit: bitmap representations write PNG through libpng and read and write TIFF through libtiff.
find_package(PNG REQUIRED)
find_package(TIFF REQUIRED)
target_link_libraries(panevo_platform PRIVATE PNG::PNG TIFF::TIFF)
