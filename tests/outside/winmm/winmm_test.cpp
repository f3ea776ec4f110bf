// The MIDI device list of the multimedia stand-in: what its callers rely on.
#include "winmm_test.h"

#include <gtest/gtest.h>

TEST(Winmm, ListsTheDevicesSetUpAndRefusesBadQueries) {
  winmmTestSetMidiOutDevices({});
  EXPECT_EQ(midiOutGetNumDevs(), 0u);
  winmmTestSetMidiOutDevices({{u"Port A", MIDI_TECH_PORT, false},
                              {u"A name longer than the thirty-one units a record holds", MIDI_TECH_SYNTH, false},
                              {u"Broken", MIDI_TECH_PORT, true}});
  ASSERT_EQ(midiOutGetNumDevs(), 3u);
  MidiOutCaps caps;
  ASSERT_EQ(midiOutGetDevCapsW(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_EQ(std::u16string(caps.name), u"Port A");
  EXPECT_EQ(caps.technology, MIDI_TECH_PORT);
  ASSERT_EQ(midiOutGetDevCapsW(1, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_EQ(std::u16string(caps.name).size(), 31u);
  EXPECT_EQ(caps.technology, MIDI_TECH_SYNTH);
  EXPECT_NE(midiOutGetDevCapsW(2, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_NE(midiOutGetDevCapsW(3, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_NE(midiOutGetDevCapsW(0, &caps, 80), MMSYSERR_NOERROR);
  winmmTestSetMidiOutDevices({});
}
