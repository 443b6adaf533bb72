/*
 * Plays a generated notification wave, one sound at a time: each Play first stops the previous one
 * through Stop. The wave is built on the first play and kept for later ones. With Qt Multimedia,
 * the samples after the header stream through an audio sink on the default output. Otherwise the
 * whole wave is written to a file in the runtime folder and handed to the first external player
 * found. playing_ holds the current sink or process, and the destructor releases it through Stop.
 */
#include "gui/notification_sound.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#ifdef MRW_HAVE_QT_MULTIMEDIA
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#endif

#include "foundation/wave_sound.h"

namespace mrw::gui {

NotificationSound::NotificationSound(QObject* parent) : QObject(parent) {}

NotificationSound::~NotificationSound() { Stop(); }

void NotificationSound::Stop() {
  // With nothing playing, Stop does nothing, so the destructor and repeated calls need no check.
  if (!playing_) return;
#ifdef MRW_HAVE_QT_MULTIMEDIA
  if (auto* sink = qobject_cast<QAudioSink*>(playing_)) sink->stop();
#endif
  playing_->deleteLater();
  playing_ = nullptr;
}

void NotificationSound::Play() {
  Stop();
  // Made on the first play, not with the window: computing two seconds of samples would
  // hold up every start for a sound most sessions never play.
  if (wave_.isEmpty()) {
    const std::string wave = MakeNotificationWave();
    wave_ = QByteArray(wave.data(), static_cast<qsizetype>(wave.size()));
  }
#ifdef MRW_HAVE_QT_MULTIMEDIA
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  // Without an output device, or one that rejects the format, nothing plays, although the wave
  // stays cached.
  if (device.isNull()) return;
  QAudioFormat format;
  format.setSampleRate(kWaveSampleRate);
  format.setChannelCount(kWaveChannels);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format)) return;
  auto* sink = new QAudioSink(device, format, this);
  auto* buffer = new QBuffer(sink);
  // The sink takes raw samples, so the header bytes are cut off. The buffer is parented to the
  // sink and goes with it.
  buffer->setData(wave_.mid(kWaveHeaderSize));
  buffer->open(QIODevice::ReadOnly);
  connect(sink, &QAudioSink::stateChanged, this, [this, sink](QAudio::State state) {
    if (state == QAudio::IdleState || state == QAudio::StoppedState) {
      // playing_ is cleared only if it still points at this sink, so a sink ending late cannot
      // forget a newer sound.
      if (playing_ == sink) playing_ = nullptr;
      sink->deleteLater();
    }
  });
  // Set before start, so state changes during start already find it.
  playing_ = sink;
  sink->start(buffer);
#else
  // Without Qt Multimedia the desktop's players get the sound as a private temp file.
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) return;
  const QString path = QDir(dir).filePath("marrowby-notification.wav");
  QFile file(path);
  // A missing runtime folder, a failed open or a short write ends without sound.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(wave_) != wave_.size()) return;
  file.close();
  // paplay is tried first, and aplay only when paplay is not found. The process deletes itself on
  // finish or on error.
  for (const char* player : {"paplay", "aplay"}) {
    const QString program = QStandardPaths::findExecutable(player);
    if (program.isEmpty()) continue;
    auto* process = new QProcess(this);
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    connect(process, &QProcess::errorOccurred, process, &QObject::deleteLater);
    process->start(program, {path});
    playing_ = process;
    return;
  }
#endif
}

}  // namespace mrw::gui
