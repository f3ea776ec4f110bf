// The MIDI output requester over the multimedia stand-in's device list,
// scripted on the headless toolkit: which ports it lists, where the popup
// starts, and what OK, Cancel and close write back.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "vreq_requester_fixture.h"
#include "winmm_test.h"

namespace {

using namespace vreqtest;

struct Caller {
  uint32_t device = 0xFFFFFFFFu;
  int32_t number = 100;
  XCHAR name[32] = {};
  uint32_t changed = 7;
  void setName(const std::u16string& n) {
    std::copy(n.begin(), n.end(), name);
    name[n.size()] = 0;
  }
};

class VreqMidiOut : public RequesterFixture {
 protected:
  void SetUp() override {
    reset();
    // Devices 1 (a synthesizer) and 3 (unreadable) are not listed.
    winmmTestSetMidiOutDevices({{u"Port Zero", MIDI_TECH_PORT, false},
                                {u"Soft Synth", MIDI_TECH_SYNTH, false},
                                {u"Port Two", MIDI_TECH_PORT, false},
                                {u"Gone", MIDI_TECH_PORT, true},
                                {u"Port Four", MIDI_TECH_PORT, false}});
  }
  void TearDown() override { winmmTestSetMidiOutDevices({}); }
  static VgHandle popup() {
    for (VgHandle h : qnguiGadgets()) {
      QnguiGadgetInfo g;
      if (qnguiGadget(h, &g) && g.kind == "popup") return h;
    }
    return 0;
  }
  static VgHandle slider() {
    for (VgHandle h : qnguiGadgets()) {
      QnguiGadgetInfo g;
      if (qnguiGadget(h, &g) && g.kind == "slider") return h;
    }
    return 0;
  }
  void run(Caller* c) {
    EXPECT_EQ(vreqMIDIOutRequest(&c->device, &c->number, 0, 0, c->name, &c->changed), 0);
    EXPECT_TRUE(qnguiFailures().empty()) << firstFailure();
    expectClosedAndClipRestored();
  }
};

TEST_F(VreqMidiOut, ThePopupListsHardwarePortsAndStartsAtTheCallersDevice) {
  struct Case {
    uint32_t device;
    std::u16string name;
    long start;
  };
  const Case cases[] = {
      {2, u"Port Two", 2}, {4, u"Port Four", 3}, {2, u"Port Four", 0}, {9, u"Port Two", 0}, {0xFFFFFFFFu, u"", 0}};
  for (const Case& c : cases) {
    reset();
    Caller caller;
    caller.device = c.device;
    caller.setName(c.name);
    std::vector<std::u16string> rows;
    long start = -1;
    qnguiScriptAction([&] {
      QnguiGadgetInfo g;
      qnguiGadget(popup(), &g);
      rows = g.rows;
      start = g.current;
    });
    qnguiScriptKey(VG_KEY_RETURN);
    run(&caller);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1], u"Port Zero");
    EXPECT_EQ(rows[2], u"Port Two");
    EXPECT_EQ(rows[3], u"Port Four");
    EXPECT_EQ(start, c.start) << c.device;
    // OK without touching anything changes nothing, also for a device not found.
    EXPECT_EQ(caller.changed, 0u);
    EXPECT_EQ(caller.device, c.device);
    EXPECT_EQ(std::u16string(caller.name), c.name);
  }
}

TEST_F(VreqMidiOut, OkWritesTheDevicesOwnNumberAndName) {
  struct Case {
    long choose;
    uint32_t device;
    std::u16string name;
  };
  for (const Case& c : {Case{3, 4, u"Port Four"}, Case{0, 0xFFFFFFFFu, u""}, Case{1, 0, u"Port Zero"}}) {
    reset();
    Caller caller;
    caller.device = 2;
    caller.setName(u"Port Two");
    qnguiScriptAction([&] { qnguiScriptPress(popup(), c.choose); });
    qnguiScriptKey(VG_KEY_RETURN);
    run(&caller);
    EXPECT_EQ(caller.changed, 1u);
    EXPECT_EQ(caller.device, c.device);
    EXPECT_EQ(std::u16string(caller.name), c.name);
    EXPECT_EQ(caller.number, 100);
  }
}

TEST_F(VreqMidiOut, TheNumberAloneAndCancelOrClose) {
  winmmTestSetMidiOutDevices({});
  Caller caller;
  qnguiScriptAction([] { qnguiScriptPress(slider(), 250); });
  qnguiScriptKey(VG_KEY_RETURN);
  run(&caller);
  EXPECT_EQ(caller.changed, 1u);
  EXPECT_EQ(caller.number, 250);
  EXPECT_EQ(caller.device, 0xFFFFFFFFu);

  for (const bool close : {false, true}) {
    reset();
    Caller c2;
    c2.device = 0;
    c2.setName(u"Port Zero");
    qnguiScriptAction([] { qnguiScriptPress(slider(), 20); });
    if (close) {
      qnguiScriptMessage(messageOfType(GUI_MSG_WINDOW_CLOSED));
    } else {
      qnguiScriptKey(VG_KEY_ESCAPE);
    }
    run(&c2);
    EXPECT_EQ(c2.changed, 0u);
    EXPECT_EQ(c2.number, 100);
    EXPECT_EQ(c2.device, 0u);
  }
}

TEST_F(VreqMidiOut, Failures) {
  Caller c;
  qnguiFailNext("vgCreateRootPanelNew");
  EXPECT_EQ(vreqMIDIOutRequest(&c.device, &c.number, 0, 0, c.name, &c.changed), -1);
  EXPECT_EQ(c.changed, 0u);
  reset();
  qnguiFailNext("vgAddPopup");
  EXPECT_EQ(vreqMIDIOutRequest(&c.device, &c.number, 0, 0, c.name, &c.changed), -1);
  expectClosedAndClipRestored();
  EXPECT_EQ(vreqMIDIOutRequest(nullptr, &c.number, 0, 0, c.name, &c.changed), -1);
}

}  // namespace
