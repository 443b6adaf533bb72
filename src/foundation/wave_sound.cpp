#include "foundation/wave_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace mrw {
namespace {

void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string MakeNotificationWave() {
  constexpr double kSeconds = 2.0;
  const auto frames = static_cast<uint32_t>(kSeconds * kWaveSampleRate);
  const uint32_t block = kWaveChannels * kWaveBitsPerSample / 8;
  const uint32_t data_size = frames * block;

  std::string out;
  out.reserve(kWaveHeaderSize + data_size);
  out += "RIFF";
  PutLe(out, 36 + data_size, 4);
  out += "WAVEfmt ";
  PutLe(out, 16, 4);                               // format chunk size
  PutLe(out, 1, 2);                                // PCM
  PutLe(out, kWaveChannels, 2);
  PutLe(out, kWaveSampleRate, 4);
  PutLe(out, kWaveSampleRate * block, 4);          // bytes per second
  PutLe(out, block, 2);
  PutLe(out, kWaveBitsPerSample, 2);
  out += "data";
  PutLe(out, data_size, 4);

  // Two bell-like notes (E5, then A5 a quarter second later), each with a quick attack and
  // an exponential decay, the second note a little to the right.
  struct Note {
    double start, frequency, pan;
  };
  constexpr Note kNotes[] = {{0.0, 659.25, 0.4}, {0.25, 880.0, 0.6}};
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kWaveSampleRate;
    double left = 0, right = 0;
    for (const Note& n : kNotes) {
      const double u = t - n.start;
      if (u < 0) continue;
      const double envelope = std::min(1.0, u / 0.005) * std::exp(-u * 2.6);
      const double wave = std::sin(2 * std::numbers::pi * n.frequency * u) +
                          0.3 * std::sin(2 * std::numbers::pi * 2 * n.frequency * u);
      const double v = 0.28 * envelope * wave;
      left += v * (1 - n.pan);
      right += v * n.pan;
    }
    // Fade the last 50 ms to silence so the end never clicks.
    const double tail = std::min(1.0, (kSeconds - t) / 0.05);
    for (double v : {left * tail, right * tail}) {
      const auto sample = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
      PutLe(out, static_cast<uint16_t>(sample), 2);
    }
  }
  return out;
}

}  // namespace mrw
