// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound.h"

#include <QCoreApplication>
#include <QLibrary>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/event_wait.h"
#include "platform/files.h"
#include "platform/install_layout.h"
#include "platform/sound_output/sound_output.h"

namespace quirel::platform {

namespace {

// Sample rate of every Beep. Tone_Samples and Wav_Bytes take the rate as a parameter.
constexpr int kRate = 44100;

// The program's audio output, loaded at its first sound and kept loaded.
const SoundModule& Output() {
  // As a function-local static, the module is loaded on the first call only, and the language
  // makes that initialisation thread-safe.
  static const SoundModule module = [] {
    SoundModule m(Sound_Module_File(QCoreApplication::applicationDirPath().toStdString()));
    // Told once: every later sound waits silently for its length.
    if (!m.problem().empty()) std::fprintf(stderr, "Quirel: sounds are silent: %s\n", m.problem().c_str());
    return m;
  }();
  return module;
}

// False both when the module failed to load and when it loaded but reports no audio device.
bool HaveOutput() { return Output().HasOutput(); }

// Appends v's low bytes, least significant first: PutLe(s, 0x1234, 2) appends 0x34, then 0x12.
void PutLe(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads little-endian from the highest byte down, shifting each in. The caller must make sure at +
// bytes lies within s.
std::uint32_t GetLe(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace

std::vector<std::int16_t> Tone_Samples(double freqHz, int durationMs, int sampleRate) {
  // The count is computed in long: 100 ms at 44100 gives 4410 samples. A negative duration gives
  // none.
  const auto n = static_cast<std::size_t>(std::max(0, durationMs) * static_cast<long>(sampleRate) / 1000);
  std::vector<std::int16_t> out(n);
  // The fade lasts rate/200 samples (220 at 44100), but at most half the tone, so the two ramps
  // never overlap.
  const std::size_t fade = std::min<std::size_t>(n / 2, static_cast<std::size_t>(sampleRate / 200));  // 5 ms
  for (std::size_t i = 0; i < n; ++i) {
    // Half amplitude leaves headroom: the peak is about 16384 of 32767.
    double a = 0.5 * std::sin(2.0 * std::numbers::pi * freqHz * static_cast<double>(i) / sampleRate);
    if (fade > 0) {
      if (i < fade) a *= static_cast<double>(i) / static_cast<double>(fade);
      // n-1-i counts the samples left to the end, so the last sample is scaled to 0, just like the
      // first.
      if (n - 1 - i < fade) a *= static_cast<double>(n - 1 - i) / static_cast<double>(fade);
    }
    out[i] = static_cast<std::int16_t>(std::lround(a * 32767.0));
  }
  return out;
}

std::string Wav_Bytes(const std::vector<std::int16_t>& samples, int sampleRate) {
  // Two bytes per sample. The RIFF size field counts the 36 header bytes after it plus this data.
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  std::string s = "RIFF";
  PutLe(s, 36 + data, 4);
  s += "WAVEfmt ";
  PutLe(s, 16, 4);
  PutLe(s, 1, 2);  // PCM
  PutLe(s, 1, 2);  // mono
  PutLe(s, static_cast<std::uint32_t>(sampleRate), 4);
  // Byte rate is rate × 2 for mono 16-bit. It is followed by block align 2 and 16 bits per sample.
  PutLe(s, static_cast<std::uint32_t>(sampleRate * 2), 4);
  PutLe(s, 2, 2);
  PutLe(s, 16, 2);
  s += "data";
  PutLe(s, data, 4);
  // The cast to uint16 keeps the two's-complement bits of negative samples.
  for (std::int16_t v : samples) PutLe(s, static_cast<std::uint16_t>(v), 2);
  return s;
}

int Wav_DurationMs(const std::string& b) {
  // Anything shorter than the 12-byte header, or not "RIFF....WAVE", is -1.
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return -1;
  std::uint32_t byteRate = 0;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::string id = b.substr(at, 4);
    const std::uint32_t len = GetLe(b, at + 4, 4);
    // The byte rate sits 8 bytes into the fmt body, at+16 from the chunk start.
    if (id == "fmt " && at + 16 <= b.size()) byteRate = GetLe(b, at + 16, 4);
    if (id == "data") {
      // A data chunk met before any fmt chunk, or a zero byte rate, cannot be timed.
      if (byteRate == 0) return -1;
      // A truncated file counts only the bytes present. For example, a length field of 88200 with
      // 44100 bytes present at byte rate 88200 gives 500 ms.
      const std::uint32_t avail = static_cast<std::uint32_t>(std::min<std::size_t>(len, b.size() - at - 8));
      return static_cast<int>(static_cast<std::uint64_t>(avail) * 1000 / byteRate);
    }
    // Chunks are padded to an even length, so an odd len skips one extra byte.
    at += 8 + len + (len & 1);
  }
  return -1;
}

SoundModule::SoundModule(const std::string& path) {
  // Loaded for good: QLibrary's destructor leaves the library loaded, and
  // nothing here unloads it (the audio libraries start threads of their own).
  lib_ = std::make_shared<QLibrary>(QString::fromStdString(path));
  QLibrary* lib = lib_.get();
  if (!lib->load()) {
    problem_ = "the sound module cannot be loaded: " + lib->errorString().toStdString();
    return;
  }
  hasOutput_ = reinterpret_cast<QuirelSoundHasOutput>(lib->resolve("quirel_sound_has_output"));
  playTone_ = reinterpret_cast<QuirelSoundPlayTone>(lib->resolve("quirel_sound_play_tone"));
  playFile_ = reinterpret_cast<QuirelSoundPlayFile>(lib->resolve("quirel_sound_play_file"));
  // A missing symbol sets problem_, and problem_ then blocks all three calls.
  if (!hasOutput_ || !playTone_ || !playFile_) problem_ = "the sound module " + path + " lacks its functions";
}

// hasOutput_ is called only when problem_ is empty, which means all three pointers were resolved.
bool SoundModule::HasOutput() const { return problem_.empty() && hasOutput_() != 0; }

void SoundModule::PlayTone(const std::vector<std::int16_t>& samples, int rate, int limitMs) const {
  if (problem_.empty()) playTone_(samples.data(), static_cast<long>(samples.size()), rate, limitMs);
}

void SoundModule::PlayFile(const std::string& path, int limitMs) const {
  if (problem_.empty()) playFile_(path.c_str(), limitMs);
}

std::string Sound_Problem() { return Output().problem(); }

void Beep(int freqHz, int durationMs) {
  // A zero or negative duration neither sounds nor waits.
  if (durationMs <= 0) return;
  if (!HaveOutput()) {
    // Without output the caller still waits the tone's length, so the timing matches a machine
    // that has sound.
    WaitUntil(durationMs, nullptr);
    return;
  }
  const auto samples = Tone_Samples(freqHz, durationMs, kRate);
  // A device that stalls must not hold the program: the tone's own length
  // plus a margin is the most it may take.
  Output().PlayTone(samples, kRate, durationMs + 500);
}

bool PlayWav(const std::string& path, int timeoutMs) {
  const auto bytes = ReadFile(path);
  // Only an unreadable file returns false. No audio, or bytes that cannot be timed, still return
  // true.
  if (!bytes) return false;
  const int duration = Wav_DurationMs(*bytes);
  // The limit is timeoutMs, lowered to the file's length plus 1 s when that length is known. With
  // the default 10000, a 2000 ms file gets 3000.
  const int limit = duration >= 0 ? std::min(timeoutMs, duration + 1000) : timeoutMs;
  if (!HaveOutput()) {
    // Without a device the sound engine would claim to play for ever.
    WaitUntil(std::min(limit, std::max(duration, 0)), nullptr);
    return true;
  }
  Output().PlayFile(path, limit);
  return true;
}

}  // namespace quirel::platform
