#pragma once

// The pictures' numbers in the icon library (PDK.dll). Slot i holds id i, so a number addresses
// the same picture by id and by position. resources/CMakeLists.txt builds the library from this
// list: each number with the picture named on its line, in a library of kIconSlots slots whose
// other slots stay empty.
namespace IconNumber {

inline constexpr int kProgram = 0;    // program/metronome.svg
inline constexpr int kTempo = 1;      // iconlib/tempo.svg
inline constexpr int kAccent = 3;     // iconlib/accent.svg
inline constexpr int kVolume = 5;     // iconlib/volume.svg
inline constexpr int kBeatAtRest = 7; // iconlib/beat-rest.svg
inline constexpr int kOddBeat = 9;    // iconlib/beat-odd.svg
inline constexpr int kEvenBeat = 11;  // iconlib/beat-even.svg

inline constexpr int kIconSlots = 12;

} // namespace IconNumber
