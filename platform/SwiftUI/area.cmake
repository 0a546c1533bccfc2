# SwiftUI: text is measured and drawn with pango and cairo (fonts-dejavu-core for the font).
find_package(PkgConfig REQUIRED)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo cairo)
target_link_libraries(panevo_platform PRIVATE PkgConfig::PANGOCAIRO)
