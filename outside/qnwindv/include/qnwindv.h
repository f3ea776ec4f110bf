/* The FireWire DV device library: the capture side the motion engine uses. A
 * device is a 32-bit handle given by the host. */
#ifndef QNWINDV_H
#define QNWINDV_H
#include <stdint.h>

#include "qnapi.h"

QN_BEGIN_DECLS

enum { DV_DATA_DV = 1, DV_DATA_HDV = 2 };
enum { DV_EVENT_RECEIVING = 1, DV_EVENT_STOPPED = 2 };

/* A part of the received stream: kind DV_DATA_DV or DV_DATA_HDV; data 0 and
 * length 0 when the device has nothing. Runs in the library's thread. */
typedef void (*DvDataCallback)(uint32_t device, void* context, uint32_t kind, const uint8_t* data, uint32_t length);
typedef void (*DvEventCallback)(uint32_t device, void* context, uint32_t event);

/* 0, or -1 for a device that does not exist. A null callback clears it. */
QN_EXPORT int32_t setDvDataCallback(uint32_t device, DvDataCallback callback, void* context);
QN_EXPORT int32_t setDvEventCallback(uint32_t device, DvEventCallback callback, void* context);
/* Starts and stops the receive; mode is the device's capture mode (0 or 1).
 * 0, or -1. */
QN_EXPORT int32_t startDvCapture(uint32_t device, uint32_t mode);
QN_EXPORT int32_t stopDvCapture(uint32_t device, uint32_t reserved);

/* Packs of one received DV frame (its first DIF sequence): the recording
 * time as BCD hours, minutes, seconds in out[0..2]; the recording date as
 * BCD day, month, two-digit year in out[2], out[4], out[5] (day 0x3F: no
 * date); the VAUX source-control word (bit 4 the recording-start bit). 0, or
 * -1 when the frame has no such pack. */
QN_EXPORT int32_t qnwdvGetRecTimeIP(uint32_t device, const uint8_t* frame, uint8_t* out);
QN_EXPORT int32_t qnwdvGetRecDateIP(uint32_t device, const uint8_t* frame, uint8_t* out);
QN_EXPORT int32_t qnwdvGetVAUXSourceCtrlIP(uint32_t device, const uint8_t* frame, uint32_t* out);

QN_END_DECLS
#endif
