/* The playback-device library: sound to the speakers and pictures to the play
 * window. Its callers bind it by ordinal (the number before each function).
 *
 * A device is opened with flags: 1 audio only; for the play window 2 (no
 * audio of its own), 8 (choose the play type itself) or 4 (play type 2).
 * While it runs, a device plays what was written to it in order: audio
 * samples (16-bit little-endian stereo, PLAYBACK_AUDIO_BYTES_PER_SECOND) and
 * pictures (PLAYBACK_PICTURES_PER_SECOND); while stopped it only queues.
 *
 * Results: 0 (or a handle) on success; -1 (0 for openPlaybackDevice) on
 * failure: a handle that is not open, a state, stream, code or property the
 * device does not know, or a buffer too small for the property. */
#ifndef QNWINPLAY_H
#define QNWINPLAY_H
#include <stdint.h>

#include "qnapi.h"

typedef uint32_t PLAYBACK_HANDLE;

#define PLAYBACK_OPEN_AUDIO 0x1u
#define PLAYBACK_OPEN_NO_AUDIO 0x2u
#define PLAYBACK_OPEN_TYPE_2 0x4u
#define PLAYBACK_OPEN_TYPE_AUTO 0x8u

#define PLAYBACK_STREAM_PICTURE 0u
#define PLAYBACK_STREAM_AUDIO 1u

#define PLAYBACK_STATE_RUN 0u
#define PLAYBACK_STATE_STOP 2u

/* Configuration codes: 0x65 picture output on (value 1), 0x66 the audio delay
 * (value in milliseconds), 0x67 the end of a play (value 0: the queues are
 * emptied and the position starts again), 0x68 colour boost (1 or 0). */
#define PLAYBACK_CONFIG_PICTURE_OUTPUT 0x65u
#define PLAYBACK_CONFIG_AUDIO_DELAY 0x66u
#define PLAYBACK_CONFIG_PLAY_END 0x67u
#define PLAYBACK_CONFIG_COLOR_BOOST 0x68u

/* Properties of controlPlaybackDevice and the bytes each fills. */
#define PLAYBACK_PROP_BUFFER_SIZE 0xFA1u   /* 4: device buffer in bytes */
#define PLAYBACK_PROP_AUDIO_QUEUED 0xFA3u  /* 4: audio bytes not yet played */
#define PLAYBACK_PROP_PICTURES_QUEUED 0xFA4u /* 4: pictures not yet shown */
#define PLAYBACK_PROP_LEVEL_LEFT 0xFA5u    /* 2: peak of the last audio block written, left */
#define PLAYBACK_PROP_LEVEL_RIGHT 0xFA6u   /* 2: the same, right */
#define PLAYBACK_PROP_POSITION 0xFAAu      /* 8: 90-kHz units played since the start */
#define PLAYBACK_PROP_PLAY_TYPE 0xFB4u     /* 4: the play type in use, 1 to 3 */

#define PLAYBACK_AUDIO_BYTES_PER_SECOND 192000u
#define PLAYBACK_PICTURES_PER_SECOND 25u
#define PLAYBACK_BUFFER_BYTES 65536u

QN_BEGIN_DECLS
/* 1 */ QN_EXPORT PLAYBACK_HANDLE openPlaybackDevice(uint32_t flags);
/* 2 */ QN_EXPORT int closePlaybackDevice(PLAYBACK_HANDLE handle);
/* 3 */ QN_EXPORT int configurePlaybackDevice(PLAYBACK_HANDLE handle, uint32_t code, uint32_t value);
/* 4: the data is copied before the call returns. */
QN_EXPORT int writePlaybackData(PLAYBACK_HANDLE handle, uint32_t stream, const void* data, uint32_t bytes);
/* 5 */ QN_EXPORT int setPlaybackState(PLAYBACK_HANDLE handle, uint32_t state);
/* 7 */ QN_EXPORT int controlPlaybackDevice(PLAYBACK_HANDLE handle, uint32_t property, void* buffer,
                                            uint32_t size);
QN_END_DECLS

#endif
