# Foundation: JSON serialisation is done by nlohmann-json (header only).
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(panevo_platform PRIVATE nlohmann_json::nlohmann_json)
