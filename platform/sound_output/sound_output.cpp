// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound_output/sound_output.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <type_traits>

#include "platform/event_wait.h"

using quirel::platform::WaitUntil;

extern "C" {

// Non-zero when Qt lists at least one audio output device.
Q_DECL_EXPORT int quirel_sound_has_output() { return QMediaDevices::audioOutputs().isEmpty() ? 0 : 1; }

Q_DECL_EXPORT void quirel_sound_play_tone(const std::int16_t* samples, long count, int rate, int limitMs) {
  QAudioFormat fmt;
  fmt.setSampleRate(rate);
  fmt.setChannelCount(1);
  fmt.setSampleFormat(QAudioFormat::Int16);
  // Each sample is two bytes. The QByteArray holds its own copy of them for the whole playback.
  QByteArray bytes(reinterpret_cast<const char*>(samples), static_cast<qsizetype>(count * 2));
  // The buffer reads from bytes; both live in this frame until after sink.stop().
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QAudioSink sink(QMediaDevices::defaultAudioOutput(), fmt);
  // Expected length, used by the fallback timer; a rate of zero or less is taken as 1. For
  // example, 4410 samples at 44100 give 100 ms.
  const int durationMs = static_cast<int>(count * 1000 / (rate > 0 ? rate : 1));
  WaitUntil(limitMs, [&](QEventLoop& loop) {
    QObject::connect(&sink, &QAudioSink::stateChanged, &loop, [&](QAudio::State st) {
      // Idle means the buffer ran dry, so the tone has finished; Stopped also ends the wait.
      if (st == QAudio::IdleState || st == QAudio::StoppedState) loop.quit();
    });
    sink.start(&buffer);
    // If the sink reports an error right after start, the loop is ended after the tone's length
    // instead of waiting for a state change. limitMs still caps it.
    if (sink.error() != QAudio::NoError) QTimer::singleShot(durationMs, &loop, &QEventLoop::quit);
  });
  // Stopping after the wait also cuts off a tone still sounding when limitMs ran out.
  sink.stop();
}

Q_DECL_EXPORT void quirel_sound_play_file(const char* path, int limitMs) {
  QSoundEffect effect;
  effect.setSource(QUrl::fromLocalFile(QString::fromUtf8(path)));
  bool started = false;
  WaitUntil(limitMs, [&](QEventLoop& loop) {
    auto start = [&] {
      // started keeps a repeated Ready notification from playing the effect a second time.
      if (effect.status() == QSoundEffect::Ready && !started) {
        started = true;
        effect.play();
      } else if (effect.status() == QSoundEffect::Error) {
        // A source that fails to load ends the wait at once.
        loop.quit();
      }
    };
    QObject::connect(&effect, &QSoundEffect::statusChanged, &loop, start);
    QObject::connect(&effect, &QSoundEffect::playingChanged, &loop, [&] {
      // Only the end of playing after this code's own play() ends the wait; a change before start
      // is ignored.
      if (started && !effect.isPlaying()) loop.quit();
    });
    // Called once directly because the effect may already be Ready or in Error before the
    // connection, and then no status change would follow.
    start();
  });
  effect.stop();
}

}  // extern "C"

// The program finds the three functions by these names.
static_assert(std::is_same_v<decltype(&quirel_sound_has_output), QuirelSoundHasOutput>);
// Keep the exported signatures identical to the types the loader casts the resolved symbols to.
static_assert(std::is_same_v<decltype(&quirel_sound_play_tone), QuirelSoundPlayTone>);
static_assert(std::is_same_v<decltype(&quirel_sound_play_file), QuirelSoundPlayFile>);
