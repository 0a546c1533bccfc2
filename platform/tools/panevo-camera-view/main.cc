// panevo-camera-view: looks at a camera of the simulated Mac the way a video application does.
//
//   panevo-camera-view [--device NAME] [--stream NAME] [--seconds S] [--frames N] [--wait S]
//                      [--png FILE] [--raw FILE]
//
// Waits up to --wait seconds (default 5) for the device (default "Panevo Camera") to appear, opens
// its stream (default "Panevo Camera.Video") and takes frames for --seconds (default 3) or until
// --frames frames came. Then it writes the last frame as PNG (--png) and as raw '420v' bytes
// (--raw: the luma plane, then the interleaved chroma plane, tightly packed), and prints one JSON
// line: frames, placeholders, size, format, time to the first frame, mean and longest interval.
// Exit status 0 when at least one frame came, 1 when none or no camera, 2 for a usage error.
// SIGTERM and SIGINT end the watch early; the outputs are still written.
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CoreMedia/CMInternal.h"
#include "CoreMediaIO/CameraReader.h"

namespace {

std::atomic<bool> gStop{false};
void OnSignal(int) { gStop.store(true); }

bool ParseNumber(const char* text, double low, double high, double* out) {
  char* end = nullptr;
  double v = strtod(text, &end);
  if (!text[0] || *end || !(v >= low && v <= high)) return false;
  *out = v;
  return true;
}

int Usage(const char* problem) {
  fprintf(stderr, "panevo-camera-view: %s\nusage: panevo-camera-view [--device NAME] [--stream NAME] [--seconds S] "
                  "[--frames N] [--wait S] [--png FILE] [--raw FILE]\n", problem);
  return 2;
}

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += char(c);
    else if (c < 0x20) {
      char b[8];
      snprintf(b, sizeof(b), "\\u%04x", c);
      out += b;
    } else out += char(c);
  }
  return out + "\"";
}

void SleepMs(int ms) { usleep(useconds_t(ms) * 1000); }

}  // namespace

int main(int argc, char** argv) {
  std::string device = "Panevo Camera", stream = "Panevo Camera.Video", png, raw;
  double seconds = 3, frames = 0, wait = 5;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return Usage(("missing value after " + a).c_str());
    const char* v = argv[++i];
    if (a == "--device") device = v;
    else if (a == "--stream") stream = v;
    else if (a == "--png") png = v;
    else if (a == "--raw") raw = v;
    else if (a == "--seconds") { if (!ParseNumber(v, 0, 3600, &seconds)) return Usage("--seconds needs 0 ... 3600"); }
    else if (a == "--frames") { if (!ParseNumber(v, 1, 1e9, &frames)) return Usage("--frames needs a count"); }
    else if (a == "--wait") { if (!ParseNumber(v, 0, 3600, &wait)) return Usage("--wait needs 0 ... 3600"); }
    else return Usage(("unknown option " + a).c_str());
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  uint64_t waitUntil = panevo::cm::HostTimeNanos() + uint64_t(wait * 1e9);
  std::string problem;
  std::unique_ptr<panevo::cmio::CameraReader> reader;
  while (!gStop.load()) {
    reader = panevo::cmio::CameraReader::Open(device, stream, false, &problem);
    if (reader || panevo::cm::HostTimeNanos() >= waitUntil) break;
    SleepMs(50);
  }
  if (!reader) {
    fprintf(stderr, "panevo-camera-view: %s\n", problem.empty() ? "stopped" : problem.c_str());
    return 1;
  }
  uint64_t opened = panevo::cm::HostTimeNanos();
  uint64_t until = opened + uint64_t(seconds * 1e9);
  while (!gStop.load() && panevo::cm::HostTimeNanos() < until && (frames == 0 || reader->frames() < uint64_t(frames)))
    SleepMs(5);

  std::vector<panevo::cmio::FrameRecord> records = reader->records();
  CMSampleBufferRef last = reader->CopyLastSample();
  uint64_t count = reader->frames();
  reader.reset();

  size_t placeholders = 0;
  double meanMs = 0, maxMs = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    placeholders += records[i].placeholder;
    if (i) maxMs = std::max(maxMs, (records[i].arrivalNs - records[i - 1].arrivalNs) / 1e6);
  }
  if (records.size() > 1) meanMs = (records.back().arrivalNs - records.front().arrivalNs) / 1e6 / double(records.size() - 1);

  panevo::cmio::FramePixels pixels;
  bool havePixels = last && panevo::cmio::ReadPixels(last, &pixels);
  if (last) CFRelease(last);
  int status = count > 0 ? 0 : 1;
  if (!png.empty() && havePixels) {
    std::vector<uint8_t> rgb = panevo::cmio::ToRGB(pixels);
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = pixels.width;
    image.height = pixels.height;
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, png.c_str(), 0, rgb.data(), 0, nullptr)) {
      fprintf(stderr, "panevo-camera-view: cannot write %s: %s\n", png.c_str(), image.message);
      status = 1;
    }
  }
  if (!raw.empty() && havePixels) {
    FILE* f = fopen(raw.c_str(), "wb");
    bool ok = f && fwrite(pixels.luma.data(), 1, pixels.luma.size(), f) == pixels.luma.size() &&
              fwrite(pixels.chroma.data(), 1, pixels.chroma.size(), f) == pixels.chroma.size();
    if (f && fclose(f) != 0) ok = false;
    if (!ok) {
      fprintf(stderr, "panevo-camera-view: cannot write %s\n", raw.c_str());
      status = 1;
    }
  }
  char format[5] = {0};
  for (int i = 0; i < 4; ++i) format[i] = char((pixels.pixelFormat >> (24 - 8 * i)) & 0xFF);
  printf("{\"device\":%s,\"stream\":%s,\"frames\":%llu,\"placeholders\":%zu,\"width\":%u,\"height\":%u,"
         "\"pixelFormat\":%s,\"firstFrameMs\":%.3f,\"meanIntervalMs\":%.3f,\"maxIntervalMs\":%.3f}\n",
         JsonText(device).c_str(), JsonText(stream).c_str(), (unsigned long long)count, placeholders, pixels.width,
         pixels.height, JsonText(havePixels ? format : "").c_str(),
         records.empty() ? -1.0 : (double(records.front().arrivalNs) - double(opened)) / 1e6, meanMs, maxMs);
  fflush(stdout);
  return status;
}
