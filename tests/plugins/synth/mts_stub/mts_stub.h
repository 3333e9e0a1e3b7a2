// Test controls of the stand-in MTS-ESP library (mts_stub.cpp). The tests load
// the stand-in with dlopen, like the client does, and reach these functions
// through dlsym; both then share the one loaded copy and its state.
#pragma once

extern "C" {

// What the stand-in has seen since the last reset.
struct MtsStubCounters {
  int register_calls;
  int deregister_calls;
  int has_master_calls;
  int note_calls;
  int live_clients;       // registered and not yet deregistered
  int bad_handles;        // calls with a handle that is not a live client
  int overlapping_calls;  // calls that began while another on the same client ran
};

// Forgets every client, answer, setting and record.
using MtsStubResetFn = void (*)();
// Whether a tuning master is connected.
using MtsStubSetMasterFn = void (*)(bool connected);
// Makes MTS_RegisterClient answer null.
using MtsStubSetRefuseRegistrationFn = void (*)(bool refuse);
// The answer for one note, 0 to 127 (all start at 0.0).
using MtsStubSetFrequencyFn = void (*)(int note, double hz);
// Busy time inside every query, so that overlapping calls are caught.
using MtsStubSetCallDelayFn = void (*)(int microseconds);
// While set, every query waits inside the library until it is cleared again
// (a query that never ends, for as long as a test needs one).
using MtsStubSetHoldFn = void (*)(bool hold);
// How many queries are waiting in the hold now.
using MtsStubHeldCallsFn = int (*)();
// Called with the handle from inside MTS_DeregisterClient.
using MtsStubSetDeregisterHookFn = void (*)(void (*hook)(void* client));
using MtsStubCountersFn = MtsStubCounters (*)();
// Copies the notes and channels MTS_NoteToFrequency was asked about, in call
// order, as received; returns how many there were (at most capacity copied).
using MtsStubAskedFn = int (*)(signed char* notes, signed char* channels, int capacity);

}  // extern "C"
