/* The platform's multimedia library, as far as the requesters use it: the
 * list of MIDI output devices. This machine has no MIDI hardware; the devices
 * are the ones a test sets up (winmm_test.h), none by default. */
#ifndef WINMM_H
#define WINMM_H
#include <stdint.h>

#include "qnapi.h"
#include "xchar.h"

/* Capabilities of one MIDI output device: 84 bytes. */
typedef struct MidiOutCaps {
  uint16_t manufacturer;
  uint16_t product;
  uint32_t driverVersion;
  XCHAR name[32];       /* zero-terminated */
  uint16_t technology;  /* MIDI_TECH_PORT for a hardware port */
  uint16_t voices;
  uint16_t notes;
  uint16_t channelMask;
  uint32_t support;
} MidiOutCaps;

#define MIDI_TECH_PORT 1
#define MIDI_TECH_SYNTH 2
#define MIDI_TECH_MAPPER 5
#define MMSYSERR_NOERROR 0u
#define MMSYSERR_BADDEVICEID 2u
#define MMSYSERR_INVALPARAM 11u

#ifdef __cplusplus
static_assert(sizeof(MidiOutCaps) == 84, "the capabilities record is 84 bytes");
#endif

QN_BEGIN_DECLS
QN_EXPORT uint32_t midiOutGetNumDevs(void);
/* Fills caps (size bytes, at least 84) for device 0 .. count-1. */
QN_EXPORT uint32_t midiOutGetDevCapsW(uintptr_t device, MidiOutCaps* caps, uint32_t size);
QN_END_DECLS
#endif
