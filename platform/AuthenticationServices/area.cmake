# AuthenticationServices: the web authentication session loads pages with libcurl.
find_package(CURL REQUIRED)
target_link_libraries(panevo_platform PRIVATE CURL::libcurl)
