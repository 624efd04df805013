// SPDX-License-Identifier: GPL-3.0-or-later
// The audio output, in a module of its own that the program loads at its
// first sound: the audio libraries (sound server client, codecs, network)
// stay out of the program's memory on the days it plays none.
#pragma once

#include <cstdint>

#define QUIREL_SOUND_MODULE_FILE "quirel-sound.so"

extern "C" {
// Non-zero when the machine has an audio output.
using QuirelSoundHasOutput = int (*)();
// Plays count 16-bit mono samples at rate and returns when they have been
// played, or at the latest after limitMs.
using QuirelSoundPlayTone = void (*)(const std::int16_t* samples, long count, int rate, int limitMs);
// Plays a wave file and returns when it has finished or after limitMs.
using QuirelSoundPlayFile = void (*)(const char* path, int limitMs);
}
