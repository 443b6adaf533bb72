// Plays the notification sound from memory and returns at once. Silent when no audio
// output works (no device, a headless session, a build without Qt Multimedia and without
// aplay/paplay on the machine).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

namespace mrw::gui {

class NotificationSound final : public QObject {
  Q_OBJECT

 public:
  explicit NotificationSound(QObject* parent = nullptr);
  ~NotificationSound() override;
  void Play();

 private:
  void Stop();
  QByteArray wave_;
  QPointer<QObject> playing_;  // the sink or process of the sound under way
};

}  // namespace mrw::gui
