// The AppKit and Foundation stand-in as the cursor code relies on it: distinct standard cursor
// pictures, TIFF and PNG that real decoders read back exactly, cursor identity and equality,
// Base64 and JSON.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <map>
#include <string>

#include "AppKit/AppKitInternal.h"
#include "AppKit/CursorPictures.h"
#include "AppKit/ImageCodec.h"
#include "Foundation/NSInternal.h"
#include "sim/cursor.h"
#include "sim/sim.h"

namespace {

using panevo::appkit::RGBAImage;

// Collects every name to check: the standard names, then one frame-resize name for each position
// and direction pair.
std::vector<std::string> AllPictureNames() {
  std::vector<std::string> names = panevo::appkit::StandardPictureNames();
  for (int p : panevo::appkit::FrameResizePositions())
    for (int d : panevo::appkit::FrameResizeDirections()) names.push_back(panevo::appkit::FrameResizeName(p, d));
  return names;
}

// Decodes with libpng's simplified API into straight 8-bit RGBA. Setting the format after the
// header read makes libpng convert to RGBA. A row stride of 0 asks for packed rows. Any failure
// returns an empty 0 by 0 image.
RGBAImage DecodePNG(const std::vector<uint8_t>& png) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  RGBAImage out;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return out;
  image.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return RGBAImage{};
  out.width = image.width;
  out.height = image.height;
  return out;
}

// A picture with every alpha level, so that premultiplication would show.
RGBAImage Gradient(uint32_t w, uint32_t h) {
  // Byte i is (i*37 + i/4) truncated to 8 bits. For example, byte 7 is 259 + 1 = 260, which stores
  // as 4. The alpha bytes therefore vary from pixel to pixel.
  RGBAImage img{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = uint8_t(i * 37 + i / 4);
  return img;
}

// Each picture must be 8 to 32 pixels on each side, with its hot spot inside. It must hold both
// opaque black and opaque white, and no two pictures may share size and bytes.
TEST(CursorPictures, EveryStandardPictureIsItsOwnAndHasItsHotSpotInside) {
  std::map<std::string, std::string> seen;
  for (const auto& name : AllPictureNames()) {
    auto p = panevo::appkit::StandardPicture(name);
    ASSERT_TRUE(p) << name;
    EXPECT_GE(p->width, 8u) << name;
    EXPECT_GE(p->height, 8u) << name;
    EXPECT_LE(p->width, 32u) << name;
    EXPECT_LE(p->height, 32u) << name;
    EXPECT_GE(p->hotSpotX, 0) << name;
    EXPECT_LT(p->hotSpotX, p->width) << name;
    EXPECT_GE(p->hotSpotY, 0) << name;
    EXPECT_LT(p->hotSpotY, p->height) << name;
    bool black = false, white = false;
    for (size_t i = 0; i < p->rgba.size(); i += 4) {
      // Only fully opaque pixels count, and only the red channel decides black or white.
      black |= p->rgba[i + 3] == 255 && p->rgba[i] == 0;
      white |= p->rgba[i + 3] == 255 && p->rgba[i] == 255;
    }
    EXPECT_TRUE(black && white) << name;
    // The key joins the size with every raw byte, so two pictures collide only if all of these
    // match.
    std::string key = std::to_string(p->width) + "x" + std::to_string(p->height) + ":" +
                      std::string(p->rgba.begin(), p->rgba.end());
    // emplace keeps the first name on a duplicate, so it->second names the earlier picture.
    auto [it, fresh] = seen.emplace(key, name);
    EXPECT_TRUE(fresh) << name << " looks like " << it->second;
  }
  // A frame-resize name outside the listed pairs, and a name not in the standard list, both give
  // null.
  EXPECT_FALSE(panevo::appkit::StandardPicture("frameResize:5:3"));
  EXPECT_FALSE(panevo::appkit::StandardPicture("pointerCursor"));
}

TEST(ImageCodec, TIFFAndPNGCarryThePixelsExactly) {
  // The sizes cover a single pixel, odd dimensions and a wide, short picture.
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{1, 1}, {3, 7}, {17, 23}, {64, 2}}) {
    RGBAImage img = Gradient(w, h);
    auto tiff = panevo::appkit::EncodeTIFF(img);
    ASSERT_TRUE(tiff);
    auto back = panevo::appkit::DecodeTIFF(tiff->data(), tiff->size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, w);
    EXPECT_EQ(back->height, h);
    // The TIFF round trip must give back identical bytes; since Gradient varies alpha, any
    // premultiplication would change them.
    EXPECT_EQ(back->rgba, img.rgba);
    auto png = panevo::appkit::EncodePNG(img);
    ASSERT_TRUE(png);
    RGBAImage decoded = DecodePNG(*png);
    EXPECT_EQ(decoded.width, w);
    EXPECT_EQ(decoded.height, h);
    // The PNG is read back by libpng itself, not by the codec that wrote it.
    EXPECT_EQ(decoded.rgba, img.rgba);
  }
  // An empty image cannot be encoded.
  EXPECT_FALSE(panevo::appkit::EncodeTIFF(RGBAImage{}));
  EXPECT_FALSE(panevo::appkit::EncodePNG(RGBAImage{}));
  // A 2 by 2 image needs 16 bytes, so a 3-byte buffer is refused.
  EXPECT_FALSE(panevo::appkit::EncodePNG(RGBAImage{2, 2, std::vector<uint8_t>(3)}));
}

TEST(ImageCodec, TIFFReadingRefusesWhatIsNotAWholeTIFF) {
  RGBAImage img = Gradient(9, 9);
  auto tiff = panevo::appkit::EncodeTIFF(img);
  ASSERT_TRUE(tiff);
  // Every seventh prefix length from 0 is tried. A prefix may be refused, but anything it decodes
  // must hold exactly width times height times 4 bytes.
  for (size_t n = 0; n < tiff->size(); n += 7) {
    auto part = panevo::appkit::DecodeTIFF(tiff->data(), n);
    if (part) {
      EXPECT_EQ(part->rgba.size(), size_t(part->width) * part->height * 4);
    }
  }
  const std::string junk = "not a picture at all";
  EXPECT_FALSE(panevo::appkit::DecodeTIFF(reinterpret_cast<const uint8_t*>(junk.data()), junk.size()));
  // A null pointer is refused even with a nonzero length.
  EXPECT_FALSE(panevo::appkit::DecodeTIFF(nullptr, 100));
  auto png = panevo::appkit::EncodePNG(img);
  // Valid PNG bytes are still not a TIFF.
  EXPECT_FALSE(panevo::appkit::DecodeTIFF(png->data(), png->size()));
}

TEST(NSCursorStandIn, IdentityEqualityAndPicturesByMatchMode) {
  panevo::sim::Reset();
  // Standard cursors are shared, so two calls return the same pointer.
  EXPECT_EQ(NSCursor::IBeamCursor(), NSCursor::IBeamCursor());
  EXPECT_NE(NSCursor::IBeamCursor(), NSCursor::arrowCursor());
  EXPECT_FALSE(NSCursor::IBeamCursor()->isEqual(NSCursor::arrowCursor()));

  namespace cur = panevo::sim::cursor;
  cur::SystemCursor c;
  c.standard = "IBeamCursor";
  cur::SetCurrent(c);
  // With the default match the current system cursor is the IBeamCursor object itself.
  EXPECT_EQ(NSCursor::currentSystemCursor(), NSCursor::IBeamCursor());

  // Match::Equal gives a different object that still compares equal.
  c.match = cur::Match::Equal;
  cur::SetCurrent(c);
  auto equal = NSCursor::currentSystemCursor();
  EXPECT_NE(equal, NSCursor::IBeamCursor());
  EXPECT_TRUE(equal->isEqual(NSCursor::IBeamCursor()));

  // Match::Picture gives a cursor that is not equal but has the same TIFF bytes and hot spot.
  c.match = cur::Match::Picture;
  cur::SetCurrent(c);
  auto lookalike = NSCursor::currentSystemCursor();
  EXPECT_FALSE(lookalike->isEqual(NSCursor::IBeamCursor()));
  EXPECT_TRUE(lookalike->image()->TIFFRepresentation()->isEqualToData(
      NSCursor::IBeamCursor()->image()->TIFFRepresentation()));
  EXPECT_EQ(lookalike->hotSpot().x, NSCursor::IBeamCursor()->hotSpot().x);

  // Kind::None gives no cursor at all.
  c.kind = cur::Kind::None;
  cur::SetCurrent(c);
  EXPECT_EQ(NSCursor::currentSystemCursor(), nullptr);

  // Before version 15 the frame-resize cursor is null. From 15.0 it exists and the same arguments
  // return the same object. Position 7 still gives null.
  panevo::sim::os::SetVersion({14, 7, 2});
  EXPECT_EQ(NSCursor::frameResizeCursorFromPosition(2, 3), nullptr);
  panevo::sim::os::SetVersion({15, 0, 0});
  EXPECT_NE(NSCursor::frameResizeCursorFromPosition(2, 3), nullptr);
  EXPECT_EQ(NSCursor::frameResizeCursorFromPosition(2, 3), NSCursor::frameResizeCursorFromPosition(2, 3));
  EXPECT_EQ(NSCursor::frameResizeCursorFromPosition(7, 3), nullptr);
  panevo::sim::Reset();
}

TEST(NSCursorStandIn, BitmapRepresentationsAndFailuresOnRequest) {
  auto tiff = NSCursor::pointingHandCursor()->image()->TIFFRepresentation();
  auto rep = NSBitmapImageRep::imageRepWithData(tiff);
  ASSERT_TRUE(rep);
  // The bitmap decoded from the cursor's TIFF is as many pixels wide as the image's width.
  EXPECT_EQ(rep->pixelsWide(), NSInteger(NSCursor::pointingHandCursor()->image()->size().width));
  auto png = rep->representationUsingType(NSBitmapImageFileTypePNG, NSDictionary::dictionary());
  ASSERT_TRUE(png);
  // The first eight bytes must be the PNG file signature.
  EXPECT_EQ(memcmp(png->bytes(), "\x89PNG\r\n\x1a\n", 8), 0);
  // JPEG output is not offered and gives null.
  EXPECT_FALSE(rep->representationUsingType(NSBitmapImageFileTypeJPEG, NSDictionary::dictionary()));
  // A count of 1 fails exactly one call of that name, as the next two lines show: the call after
  // the failure succeeds.
  panevo::sim::SetFailure("NSImage.TIFFRepresentation", 1);
  EXPECT_FALSE(NSCursor::arrowCursor()->image()->TIFFRepresentation());
  EXPECT_TRUE(NSCursor::arrowCursor()->image()->TIFFRepresentation());
  panevo::sim::SetFailure("NSBitmapImageRep.imageRepWithData", 1);
  EXPECT_FALSE(NSBitmapImageRep::imageRepWithData(tiff));
  panevo::sim::SetFailure("NSBitmapImageRep.representationUsingType", 1);
  EXPECT_FALSE(rep->representationUsingType(NSBitmapImageFileTypePNG, nullptr));
  panevo::sim::SetFailure("NSCursor.arrowCursor", 1);
  EXPECT_FALSE(NSCursor::arrowCursor());
  // Bytes that are no image give no bitmap.
  EXPECT_FALSE(NSBitmapImageRep::imageRepWithData(NSData::dataWithBytes("junk", 4)));
}

TEST(FoundationStandIn, Base64OfTheStandardVectors) {
  // Inputs of 0 to 6 bytes cover every padding case. A one-byte remainder ends in ==, a two-byte
  // remainder in =, and whole three-byte groups need none.
  const std::pair<const char*, const char*> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (auto [in, out] : vectors)
    EXPECT_STREQ(NSData::dataWithBytes(in, strlen(in))->base64EncodedStringWithOptions(0)->UTF8String(), out);
  const uint8_t high[] = {0xfb, 0xff, 0xbf};
  // These bytes make the output use '+' and '/', the standard alphabet's last two characters.
  EXPECT_STREQ(NSData::dataWithBytes(high, 3)->base64EncodedStringWithOptions(0)->UTF8String(), "+/+/");
  std::string long_(100, 'x');
  std::string wrapped = NSData::dataWithBytes(long_.data(), long_.size())
                            ->base64EncodedStringWithOptions(NSDataBase64Encoding64CharacterLineLength)
                            ->UTF8String();
  // The 64-character option puts CRLF right after the first 64 characters.
  EXPECT_EQ(wrapped.find("\r\n"), 64u);
  // 100 bytes make 34 groups, 33 full ones plus one partial. That gives 34 × 4 = 136 characters,
  // with no line breaks when no option is set.
  EXPECT_EQ(NSData::dataWithBytes(long_.data(), long_.size())->base64EncodedStringWithOptions(0)->length(), 136u);
}

TEST(FoundationStandIn, JSONOfDictionariesNumbersBooleansAndStrings) {
  auto key = [](const char* k) -> std::shared_ptr<NSObject> { return NSString::stringWithUTF8String(k); };
  // Keys go in as b, a, s, t, so unsorted output keeps that order and the sorted option gives a,
  // b, s, t.
  const std::shared_ptr<NSObject> keys[] = {key("b"), key("a"), key("s"), key("t")};
  const std::shared_ptr<NSObject> objects[] = {NSNumber::numberWithDouble(23.0), NSNumber::numberWithDouble(-0.5),
                                               NSString::stringWithUTF8String("q\"\\/\n"), NSNumber::numberWithBool(true)};
  auto dict = NSDictionary::dictionaryWithObjects(objects, keys, 4);
  ASSERT_TRUE(dict);
  auto text = [](const std::shared_ptr<NSData>& d) { return std::string(static_cast<const char*>(d->bytes()), d->length()); };
  EXPECT_EQ(text(NSJSONSerialization::dataWithJSONObject(dict, 0, nullptr)),
            R"({"b":23,"a":-0.5,"s":"q\"\\/\n","t":true})");
  EXPECT_EQ(text(NSJSONSerialization::dataWithJSONObject(dict, NSJSONWritingSortedKeys, nullptr)),
            R"({"a":-0.5,"b":23,"s":"q\"\\/\n","t":true})");

  std::shared_ptr<NSError> error;
  // NaN has no JSON form, so writing fails and sets an error with code 3840.
  const std::shared_ptr<NSObject> bad[] = {NSNumber::numberWithDouble(0.0 / 0.0)};
  EXPECT_FALSE(NSJSONSerialization::dataWithJSONObject(NSDictionary::dictionaryWithObjects(bad, keys, 1), 0, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 3840);
  // A top-level string is refused.
  EXPECT_FALSE(NSJSONSerialization::dataWithJSONObject(NSString::stringWithUTF8String("x"), 0, nullptr));
  const std::shared_ptr<NSObject> none[] = {nullptr};
  // A null object makes the whole dictionary null.
  EXPECT_FALSE(NSDictionary::dictionaryWithObjects(none, keys, 1));
  // A forced failure makes even the valid dictionary give null.
  panevo::sim::SetFailure("NSJSONSerialization.dataWithJSONObject", 1);
  EXPECT_FALSE(NSJSONSerialization::dataWithJSONObject(dict, 0, nullptr));
}

}  // namespace
