/* zxfeature: feature query by numeric key and the audio-input mixer. */
#ifndef ZXFEATURE_H
#define ZXFEATURE_H
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#include "qnapi.h"

/* Keys of zxfeatureGet. Keys 0, 1, 16, 22, 33 and 60 answer 1; 2, 3, 4, 7, 10, 11,
 * 15, 19, 21, 29, 30, 31, 32, 36 and 47 answer 0; key 34 answers 2. */
#define FEATURE_KEY_0 0
#define FEATURE_KEY_1 1
#define FEATURE_KEY_2 2
#define FEATURE_KEY_3 3
#define FEATURE_KEY_4 4
#define FEATURE_KEY_7 7
#define FEATURE_KEY_10 10
#define FEATURE_KEY_11 11
#define FEATURE_KEY_15 15
#define FEATURE_KEY_16 16
#define FEATURE_KEY_19 19
#define FEATURE_KEY_21 21
#define FEATURE_KEY_22 22
#define FEATURE_KEY_29 29
#define FEATURE_KEY_30 30
#define FEATURE_KEY_31 31
#define FEATURE_KEY_32 32
#define FEATURE_KEY_33 33
#define FEATURE_KEY_34 34
#define FEATURE_KEY_36 36
#define FEATURE_KEY_47 47
#define FEATURE_KEY_60 60
#define FEATURE_CAPTURE_DEVICES 8
#define FEATURE_CONFIRM_TIME_CHANGE 9
#define FEATURE_PHYSICAL_CORES 17
#define FEATURE_NTSC 18
#define FEATURE_OPTICAL_DRIVES 28
#define FEATURE_MEMORY_KIB 35
#define FEATURE_HOTPLUG_OPTICAL_DRIVES 46
#define FEATURE_LOGICAL_PROCESSORS 57
#define FEATURE_CPU_CLASS 58
#define FEATURE_PREFER_OTHER_DRIVE 62
/* 200 + n: 0 when capture endpoint n has more than one channel (or no endpoint was
 * listed yet), else 3. */
#define FEATURE_CAPTURE_INPUT_0 200
/* Keys of zxfeatureGetString. */
#define FEATURE_NO_TEXT 13
#define FEATURE_BIOS_TEXT 56
#define FEATURE_OPTICAL_ROOT 61
/* Keys of zxfeatureGetXString: 160 + n the identifier, 280 + n the friendly name of
 * capture endpoint n (n = 0..19). */
#define FEATURE_CAPTURE_ID_0 160
#define FEATURE_CAPTURE_NAME_0 280

#define FEATURE_MODULE_CODE 0x293B0000u

/* Mixer volumes in hundredths of a dB: no such mixer or entry, and a level that
 * could not be read. */
#define MMDEV_NO_VOLUME (-100100)
#define MMDEV_VOLUME_UNREADABLE (-1001)

typedef struct MmdevMixer MmdevMixer;
typedef void (*MmdevNotifyCallback)(uintptr_t user);

QN_BEGIN_DECLS

QN_EXPORT int zxfeatureInit(void);
QN_EXPORT int zxfeatureExit(void);
QN_EXPORT int32_t zxfeatureGet(int32_t key, int32_t defaultValue);
QN_EXPORT int zxfeatureSet(int32_t key, int32_t value);
QN_EXPORT const char* zxfeatureGetString(int32_t key, const char* defaultValue);
QN_EXPORT const char16_t* zxfeatureGetXString(int32_t key, const char16_t* defaultValue);
QN_EXPORT int zxfeatureGetAudioInputInfo(void);

/* The process's audio-input mixer, reference-counted. Every call with a handle
 * other than the one mmdevMixerCreate returned answers its failure value. */
QN_EXPORT MmdevMixer* mmdevMixerCreate(void);
QN_EXPORT void mmdevMixerDestroy(MmdevMixer* mixer);
QN_EXPORT int mmdevMixerRedetectSoundcards(MmdevMixer* mixer);
/* A DirectSound capture object (an IUnknown) on the current endpoint; the caller
 * releases it. 0 when there is none. */
QN_EXPORT void* mmdevMixerGetDSoundCapture(MmdevMixer* mixer);
QN_EXPORT int32_t mmdevMixerGetAudioInVolumeMinDB(MmdevMixer* mixer);
QN_EXPORT int32_t mmdevMixerGetAudioInVolumeMaxDB(MmdevMixer* mixer);
QN_EXPORT int32_t mmdevMixerGetAudioInVolumeDB(MmdevMixer* mixer);
QN_EXPORT int mmdevMixerSetAudioInVolumeDB(MmdevMixer* mixer, int32_t hundredthsDb);
QN_EXPORT int mmdevMixerSetAudioInSubdevice(MmdevMixer* mixer, const char16_t* endpointId);
/* Each notification of an endpoint change runs every registered callback once, in
 * a thread of its own; the mixer waits for those threads before it is freed. */
QN_EXPORT int mmdevMixerAddNotifyCallback(MmdevMixer* mixer, MmdevNotifyCallback callback, uintptr_t user);
QN_EXPORT int mmdevMixerRemNotifyCallback(MmdevMixer* mixer, MmdevNotifyCallback callback, uintptr_t user);

QN_END_DECLS

#endif
