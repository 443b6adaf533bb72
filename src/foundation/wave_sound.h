// The notification sound after a package was saved in only-save mode: a soft two-tone
// chime of about two seconds, made here rather than shipped as a file, as a RIFF WAVE
// (PCM, 2 channels, 44100 Hz, 16 bit little-endian).
#pragma once

#include <string>

namespace mrw {

inline constexpr int kWaveSampleRate = 44100;
inline constexpr int kWaveChannels = 2;
inline constexpr int kWaveBitsPerSample = 16;
inline constexpr int kWaveHeaderSize = 44;

// The whole file: the 44-byte header followed by the samples.
std::string MakeNotificationWave();

}  // namespace mrw
