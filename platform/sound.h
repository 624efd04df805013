// SPDX-License-Identifier: GPL-3.0-or-later
// Sound: the beeper (a tone of given pitch and length) and the playback of a
// wave file, both synchronous as the run's signals expect. Where the machine
// has no audio output they wait silently for the same time, and no playback
// ever waits for ever.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound_output/sound_output.h"

class QLibrary;

namespace quirel::platform {

// The audio output is a module of its own: the program loads it from its
// folder at the first sound, so that the audio libraries stay out of its
// memory until then. Without it every sound waits silently for its length,
// and the reason is told once on standard error.
class SoundModule {
 public:
  explicit SoundModule(const std::string& path);
  // Why it cannot play, empty when it can.
  const std::string& problem() const { return problem_; }
  bool HasOutput() const;
  void PlayTone(const std::vector<std::int16_t>& samples, int rate, int limitMs) const;
  void PlayFile(const std::string& path, int limitMs) const;

 private:
  QuirelSoundHasOutput hasOutput_ = nullptr;
  QuirelSoundPlayTone playTone_ = nullptr;
  QuirelSoundPlayFile playFile_ = nullptr;
  std::string problem_;
  std::shared_ptr<QLibrary> lib_;
};

// The program's own module's problem (loads it when no sound has yet).
std::string Sound_Problem();

// A tone of freqHz for durationMs; returns when it has finished.
void Beep(int freqHz, int durationMs);

// Plays a wave file and returns when it has finished, or at the latest after
// timeoutMs. False when the file cannot be read.
bool PlayWav(const std::string& path, int timeoutMs = 10000);

// 16-bit mono sine samples with short fades at both ends (no clicks).
std::vector<std::int16_t> Tone_Samples(double freqHz, int durationMs, int sampleRate);
// A RIFF/WAVE file holding 16-bit mono samples.
std::string Wav_Bytes(const std::vector<std::int16_t>& samples, int sampleRate);
// Playing time of a 16-bit PCM RIFF/WAVE file in milliseconds; -1 when the
// bytes are not such a file.
int Wav_DurationMs(const std::string& bytes);

}  // namespace quirel::platform
