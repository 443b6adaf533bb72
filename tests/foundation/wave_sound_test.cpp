/*
 * Checks the bytes of MakeNotificationWave: a 44-byte RIFF/WAVE header followed by 16-bit stereo
 * PCM samples. Each header field is read at its fixed offset with Le.
 */
#include "foundation/wave_sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <cstdint>
#include <cstring>

namespace mrw {
namespace {

// Reads `bytes` bytes at `at` as little-endian, starting from the highest byte and shifting left
// each step. For example, "\x10\x27" gives 0x2710 = 10000.
uint32_t Le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

TEST(WaveSound, IsATwoSecondStereoPcmWaveThatIsAudibleAndEndsInSilence) {
  const std::string w = MakeNotificationWave();
  ASSERT_GE(w.size(), 44u);
  EXPECT_EQ(w.substr(0, 4), "RIFF");
  // The RIFF size counts everything after its own 8-byte chunk header.
  EXPECT_EQ(Le(w, 4, 4), w.size() - 8);
  EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Le(w, 20, 2), 1u);      // PCM
  EXPECT_EQ(Le(w, 22, 2), 2u);      // channels
  EXPECT_EQ(Le(w, 24, 4), 44100u);  // rate
  // Byte rate is the sample rate times a block of 4 bytes, which is 2 channels × 2 bytes.
  EXPECT_EQ(Le(w, 28, 4), 44100u * 4);
  EXPECT_EQ(Le(w, 32, 2), 4u);
  EXPECT_EQ(Le(w, 34, 2), 16u);
  EXPECT_EQ(w.substr(36, 4), "data");
  const uint32_t data = Le(w, 40, 4);
  EXPECT_EQ(data, w.size() - 44);
  // Two seconds at 176400 bytes per second is about 352800 data bytes.
  EXPECT_NEAR(data / (44100.0 * 4), 2.0, 0.01);

  int peak = 0;
  // Walks every 16-bit sample of both channels and reads it as signed to find the loudest value.
  for (size_t i = 44; i + 1 < w.size(); i += 2) peak = std::max(peak, std::abs(static_cast<int16_t>(Le(w, i, 2))));
  EXPECT_GT(peak, 3000);   // audible
  EXPECT_LT(peak, 32767);  // not clipped
  // The last 4 bytes are one whole stereo frame, meaning both channels must be zero.
  EXPECT_EQ(Le(w, w.size() - 4, 4), 0u);  // the last frame is silent: no click
}

}  // namespace
}  // namespace mrw
