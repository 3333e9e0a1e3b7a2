// Putting an oscillator record back to its initial values without touching
// the heap: the lists the record owns keep their storage (emptied, capacity
// kept) and every other field takes its default member value. The oscillator
// kinds build their records with this (reserve the lists, then renew), so a
// renewed record is exactly what the kind's constructor gives, and an owner
// that keeps one record of every kind can change kind on the audio thread.
#pragma once

#include <utility>

namespace orvane::dsp {

// Every field of `record` to its default member value, except the listed
// members (vectors), which keep their storage and are emptied. The record's
// other members must own no heap memory: the move into `record` would free
// it. Neither allocates nor frees.
template <class T, class... Lists>
void renew_keeping_storage(T& record, Lists T::*... lists) {
  T fresh;
  ((fresh.*lists = std::move(record.*lists)), ...);
  ((fresh.*lists).clear(), ...);
  record = std::move(fresh);
}

}  // namespace orvane::dsp
