// Messages of the frame player's queues, shared by the players and by the
// display setters that nudge the presenter.
#pragma once
#include <cstdint>

enum PlayMessageKind : uint32_t {
  PLAY_END = 1,
  PLAY_CONSUMED = 4,
  PLAY_READY = 6,
  PLAY_FRAME = 7,
  PLAY_FAILED = 9,
  PLAY_QUERY = 10,
  PLAY_PAUSE = 11,
  PLAY_NUDGE = 14,  // the display geometry changed; the presenter ignores it
};

// Eight words; the pointers keep their native width, since the queues never
// leave the process, so a queue holds messages of PLAY_MESSAGE_BYTES.
struct PlayFrameMessage {
  uint32_t kind;
  uint8_t* frame;     // a video-store frame's data inside its buffer
  uint8_t* hdFrame;   // the whole "GH" buffer of an HD frame, or null
  uint32_t sequence;
  void* buffer;       // freed by the presenter after use
  uint32_t replyQueue;
  uint32_t flags;
  uint32_t view;
};

constexpr unsigned PLAY_MESSAGE_BYTES = sizeof(PlayFrameMessage);
