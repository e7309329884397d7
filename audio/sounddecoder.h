#pragma once

#include "audio/sound.h"

#include <QByteArrayView>
#include <QString>

#include <memory>

// Turns a sound file into a Sound: any format libsndfile reads (integer or float samples, mono or
// stereo, mixed to mono; any rate), resampled to kFrameRate. Reads at most kMaxSeconds so that a
// huge file costs a bounded time.
namespace SoundDecoder {

inline constexpr int kMaxSeconds = 10;

// nullptr when the path is not a regular file or not audio we can read.
std::shared_ptr<const Sound> decodeFile(const QString &path);

// The same for a whole sound file held in memory (the bytes must outlive the call only).
std::shared_ptr<const Sound> decodeData(QByteArrayView bytes);

// A short sine beep, for when no alert sound exists on disk.
std::shared_ptr<const Sound> synthesizedBeep();

} // namespace SoundDecoder
