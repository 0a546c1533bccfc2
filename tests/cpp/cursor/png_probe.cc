// Reads a PNG file from standard input with libpng and prints what a decoder sees:
// {"width":W,"height":H,"rgba":"<hex of straight RGBA rows>"} on one line, or exits 1 when the
// bytes are not a PNG it can read. Used by the cursor tests to read cursorInfo's pictures back.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main() {
  std::vector<unsigned char> bytes;
  unsigned char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, stdin)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return 1;
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return 1;
  printf("{\"width\":%u,\"height\":%u,\"rgba\":\"", image.width, image.height);
  for (unsigned char b : rgba) printf("%02x", b);
  printf("\"}\n");
  return 0;
}
