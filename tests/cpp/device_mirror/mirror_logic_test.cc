// The device mirror's byte and number logic: the Annex-B rewrite with its limits, start
// options, volume, data-rate limit and statistics figures.
#include "mirror_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace panevo::mirror {
namespace {

using Bytes = std::vector<uint8_t>;

// AppendStartCode writes 00 00 00 01. The rewrite then turns each 4-byte big-endian length into
// the same start code before copying its payload: length 2 gives 65 88 and length 3 gives 65 11
// 22.
TEST(AnnexB, TwoParameterSetsAndTwoNalUnitsOfAKeyFrame) {
  Bytes out;
  const Bytes sps = {0x67, 0x64, 0x00, 0x1f}, pps = {0x68, 0xee};
  for (const Bytes& set : {sps, pps}) {
    AppendStartCode(out);
    out.insert(out.end(), set.begin(), set.end());
  }
  const Bytes data = {0, 0, 0, 2, 0x65, 0x88, 0, 0, 0, 3, 0x65, 0x11, 0x22};
  ASSERT_TRUE(AppendLengthPrefixedAsAnnexB(data.data(), data.size(), 4, out));
  EXPECT_EQ(out, (Bytes{0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1f, 0, 0, 0, 1, 0x68, 0xee, 0, 0, 0, 1, 0x65, 0x88, 0, 0, 0, 1,
                        0x65, 0x11, 0x22}));
}

// A payload that itself holds 00 00 01 is copied byte for byte, with no escaping inserted.
TEST(AnnexB, PayloadsAreCopiedUnchangedWithoutEmulationPrevention) {
  const Bytes data = {0, 0, 0, 4, 0x41, 0, 0, 1};
  Bytes out;
  ASSERT_TRUE(AppendLengthPrefixedAsAnnexB(data.data(), data.size(), 4, out));
  EXPECT_EQ(out, (Bytes{0, 0, 0, 1, 0x41, 0, 0, 1}));
}

// Lengths are read big-endian over the given prefix size, so "2 then 1" in 1, 2, 3 or 4 bytes all
// give the same output.
TEST(AnnexB, PrefixSizesFromOneToFour) {
  struct Case {
    size_t prefix;
    Bytes data;
  };
  for (const Case& c : {Case{1, {2, 0x41, 0x42, 1, 0x43}}, Case{2, {0, 2, 0x41, 0x42, 0, 1, 0x43}},
                        Case{3, {0, 0, 2, 0x41, 0x42, 0, 0, 1, 0x43}}, Case{4, {0, 0, 0, 2, 0x41, 0x42, 0, 0, 0, 1, 0x43}}}) {
    Bytes out;
    ASSERT_TRUE(AppendLengthPrefixedAsAnnexB(c.data.data(), c.data.size(), c.prefix, out)) << c.prefix;
    EXPECT_EQ(out, (Bytes{0, 0, 0, 1, 0x41, 0x42, 0, 0, 0, 1, 0x43})) << c.prefix;
  }
}

// Header lengths 1 and 2 are used as the prefix size, while 0, negative values and 8 fall back to
// 4.
TEST(AnnexB, HeaderLengthsGiveThePrefixSize) {
  EXPECT_EQ(LengthPrefixSize(2), 2u);
  EXPECT_EQ(LengthPrefixSize(8), 4u);
  EXPECT_EQ(LengthPrefixSize(0), 4u);
  EXPECT_EQ(LengthPrefixSize(-3), 4u);
  EXPECT_EQ(LengthPrefixSize(1), 1u);
}

// Any framing error fails the whole call: a length past the end, a zero length, or leftover bytes
// shorter than a prefix.
TEST(AnnexB, MalformedDataIsRefusedWhole) {
  struct Case {
    const char* what;
    Bytes data;
  };
  for (const Case& c : {
           Case{"length past the end", {0, 0, 0, 1, 0x41, 0, 0, 0, 9, 0x41}},
           Case{"zero-length NAL unit", {0, 0, 0, 1, 0x41, 0, 0, 0, 0}},
           Case{"one trailing byte", {0, 0, 0, 1, 0x41, 0}},
           Case{"three trailing bytes", {0, 0, 0, 1, 0x41, 0, 0, 0}},
           Case{"shorter than a prefix", {0, 0}},
       }) {
    Bytes out;
    EXPECT_FALSE(AppendLengthPrefixedAsAnnexB(c.data.data(), c.data.size(), 4, out)) << c.what;
  }
  Bytes out;
  // A null pointer or a zero size is refused even when the size is 0.
  EXPECT_FALSE(AppendLengthPrefixedAsAnnexB(nullptr, 0, 4, out));
  const uint8_t one = 1;
  EXPECT_FALSE(AppendLengthPrefixedAsAnnexB(&one, 0, 4, out)) << "empty";
}

TEST(AnnexB, ThirtyTwoMebibyteLimits) {
  // Input of exactly 32 MiB is walked; one byte more is refused.
  Bytes data(kMaxEncodedFrameBytes);
  // One NAL unit fills the whole input. Its 4-byte prefix becomes a 4-byte start code, so the
  // output is exactly kMaxEncodedFrameBytes long.
  const size_t payload = kMaxEncodedFrameBytes - 4;
  data[0] = uint8_t(payload >> 24);
  data[1] = uint8_t(payload >> 16);
  data[2] = uint8_t(payload >> 8);
  data[3] = uint8_t(payload);
  Bytes out;
  EXPECT_TRUE(AppendLengthPrefixedAsAnnexB(data.data(), data.size(), 4, out));
  EXPECT_EQ(out.size(), kMaxEncodedFrameBytes);
  // Parameter sets already in the output push it past the limit.
  Bytes withSets = {0, 0, 0, 1, 0x67};
  // The limit counts bytes already in the output, so the 5 bytes there plus the frame exceed it.
  EXPECT_FALSE(AppendLengthPrefixedAsAnnexB(data.data(), data.size(), 4, withSets));
  data.push_back(0);
  Bytes more;
  EXPECT_FALSE(AppendLengthPrefixedAsAnnexB(data.data(), data.size(), 4, more));
}

// A missing or negative value gives 60 here, the figure passed as both last arguments. Fractions
// are truncated (29.9 becomes 29), NaN gives 0, and infinity or huge values clamp to the 32-bit
// maximum. Negative infinity counts as negative, so it gives the 12000000 passed in.
TEST(StartOptions, NumbersDefaultsAndRange) {
  EXPECT_EQ(StartOption(false, 0, 60, 60), 60u);
  EXPECT_EQ(StartOption(true, -5, 60, 60), 60u);
  EXPECT_EQ(StartOption(true, 29.9, 60, 60), 29u);
  EXPECT_EQ(StartOption(true, 0, 60, 60), 0u);
  EXPECT_EQ(StartOption(true, NAN, 60, 60), 0u);
  EXPECT_EQ(StartOption(true, INFINITY, 60, 60), 4294967295u);
  EXPECT_EQ(StartOption(true, 1e300, 12000000, 12000000), 4294967295u);
  EXPECT_EQ(StartOption(true, -INFINITY, 12000000, 12000000), 12000000u);
}

TEST(Audio, VolumeIsClamped) {
  EXPECT_EQ(ClampVolume(1.5f), 1.0f);
  EXPECT_EQ(ClampVolume(-1.0f), 0.0f);
  EXPECT_EQ(ClampVolume(0.5f), 0.5f);
  // NaN clamps to 0, not to either bound's neighbour.
  EXPECT_EQ(ClampVolume(NAN), 0.0f);
}

// Bits per second are divided by 8 and truncated, with a floor of 1. 12000000 gives 1500000,
// 4294967295 gives 536870911 from 536870911.875, and 4 or 0 give 1.
TEST(Encoder, DataRateLimit) {
  EXPECT_EQ(DataRateBytes(4), 1);
  EXPECT_EQ(DataRateBytes(0), 1);
  EXPECT_EQ(DataRateBytes(12000000), 1500000);
  EXPECT_EQ(DataRateBytes(4294967295u), 536870911);
}

TEST(Stats, Figures) {
  // Frame counts are divided by the seconds: 120 over 2.0 gives 60 and 115 over 2.0 gives 57.5.
  StatsFigures f = StatsFor(120, 115, 0, 2.0);
  EXPECT_DOUBLE_EQ(f.captureFps, 60.0);
  EXPECT_DOUBLE_EQ(f.encodeFps, 57.5);
  // The third figure is divided by 1000 and by the seconds: 150000 gives 150 over 1 s and 50 over
  // 3 s.
  EXPECT_DOUBLE_EQ(StatsFor(30, 30, 30 * 5000, 1.0).encodeMs, 150.0);
  EXPECT_DOUBLE_EQ(StatsFor(30, 30, 30 * 5000, 3.0).encodeMs, 50.0);
}

TEST(Diagnostics, MediaTypeNames) {
  EXPECT_STREQ(MediaTypeName(0x6D757878), "muxed");
  EXPECT_STREQ(MediaTypeName(0x76696465), "video");
  EXPECT_STREQ(MediaTypeName(0x736F756E), "audio");
  // Any code besides the three named ones maps to "other".
  EXPECT_STREQ(MediaTypeName(0x61626364), "other");
}

}  // namespace
}  // namespace panevo::mirror
