/* zxstublib: substitutes answering for the libraries of dedicated video hardware.
 *
 * This machine has none of that hardware. Each substitute logs one error line
 * (level 3, the source name of its family and its module code) and returns its
 * fixed answer, so a caller's hardware path finds no hardware. The substitutes
 * ignore their arguments and accept whatever their callers pass. Two kinds do real
 * work and do not log: mxGetFieldSize, and the eight YUV conversions passed on to
 * qnmmxlib (layouts and results as described in qnmmxlib.h). */
#ifndef ZXSTUBLIB_H
#define ZXSTUBLIB_H
#include <stdint.h>

#include "qnapi.h"

/* Any argument list: C++ takes a variadic declaration, C an unprototyped one. */
#ifdef __cplusplus
#define QN_ANY_ARGS ...
#else
#define QN_ANY_ARGS
#endif

/* Module codes of the families' log lines; the other families log with 0. */
#define STUB_MODULE_VIDEO_IO 0x28520000u
/* The four codes sit in the upper 16 bits and leave the lower 16 clear: 0x28520000 carries 0x2852,
   and the three below carry 0x0154, 0x0160 and 0x0002. They have to differ from one another and
   from 0, or log lines of different families could no longer be told apart by code alone. */
#define STUB_MODULE_IMAGE_SAVING 0x1540000u
#define STUB_MODULE_VGA 0x1600000u
/* Padded to eight digits this is 0x00020000. The short literals hide their leading zeros, so count
   digits when editing: one extra zero gives 0x00200000, which moves the upper half from 0x0002 to
   0x0020. */
#define STUB_MODULE_HOST_SETTINGS 0x20000u

/* The header is read by C and C++ callers alike, so every declaration has to stay between this
   line and QN_END_DECLS for both languages to agree on the names. */
QN_BEGIN_DECLS

/* The field size of the video standard as (width << 16) | height: 0x02D000F0
 * (720 x 240) when feature 18 reports NTSC, else 0x02D00120 (720 x 288). */
QN_EXPORT uint32_t mxGetFieldSize(void);

/* Source, destination, source and destination stride in bytes, width, height:
 * 0, or -1 when nothing was converted. */
QN_EXPORT int mmxYUV420toYUVA(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                              int32_t height);
/* The working conversions carry full prototypes, so the compiler checks the argument count and
   converts each argument to its declared type. The QN_ANY_ARGS declarations further down give
   neither check, so do not fold these into that form. */
QN_EXPORT int mmxYUV420toYUYV(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                              int32_t height);
/* Source precedes destination twice, first for the buffers and then for the strides. Both strides
   are int32_t, so the compiler accepts them swapped, and the mistake stays unnoticed as long as
   the two values are equal. */
QN_EXPORT int mmxYUV8toYUVA(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                            int32_t height);
/* Only the source is const. Two writable buffers passed in the wrong order still compile, because
   void* converts to const void* without a cast; declaring the real source const at the call site
   makes the compiler reject the swap. */
QN_EXPORT int mmxYUVAtoYUV420(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                              int32_t height);
/* The mxlib family has a near namesake, mxYUVAtoYUV8, which is a substitute. Losing one m in a
   call still compiles, but turns a conversion into an error line and leaves the destination as it
   was. */
QN_EXPORT int mmxYUVAtoYUV8(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                            int32_t height);
/* The return value is the only report of failure, since the working conversions write no log line.
   Test it before using the destination, and do not apply the same 0 or -1 reading to the
   substitutes below, whose answers are fixed. */
QN_EXPORT int mmxYUVAtoYUYV(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                            int32_t height);
QN_EXPORT int mmxYUYVtoYUV420(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                              int32_t height);
/* This is the last of the working conversions; every function declared after it is a substitute.
   One that gains a real implementation needs a typed prototype like these, because its arguments
   would then matter. */
QN_EXPORT int mmxYUYVtoYUVA(const void* src, void* dst, int32_t srcStride, int32_t dstStride, int32_t width,
                            int32_t height);

/* The substitutes, by family (source name of the log line). */

/* ornatelcalc */
QN_EXPORT int32_t ornatelCalcVersion(QN_ANY_ARGS);
/* The answer does not depend on an earlier ornatelCalcStart or ornatelCalcStop. A loop that polls
   until the value changes will not end by itself, and it adds one error line to the log per round. */
QN_EXPORT int32_t ornatelCalcGetRenderStatus(QN_ANY_ARGS);
QN_EXPORT int32_t ornatelCalcStart(QN_ANY_ARGS);
QN_EXPORT int32_t ornatelCalcStop(QN_ANY_ARGS);
QN_EXPORT int32_t ornatelCalcProgress(QN_ANY_ARGS);
QN_EXPORT int32_t ornatelCalcStatus(QN_ANY_ARGS);

/* pelkolib */
QN_EXPORT int32_t pelkoInit(QN_ANY_ARGS);
/* No call order has to be kept within this family: a function answers the same before pelkoInit,
   after it and after pelkoExit, because the answer is fixed and the arguments are ignored. */
QN_EXPORT int32_t pelkoExit(QN_ANY_ARGS);
/* The call logs and returns without waiting for a field. A loop that relies on it for pacing runs
   at full speed and writes an error line each time round, so callers have to give up the hardware
   path before entering such a loop. */
QN_EXPORT int32_t pelkoWaitTOFFB(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoWaitTOFFBWithTiming(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetCurrentFieldIdFB(QN_ANY_ARGS);
/* Two readings are equal however much time lies between them, so an elapsed count computed as
   second minus first is 0. Code that divides by that difference or waits for it to grow needs its
   own guard. */
QN_EXPORT int32_t pelkoGetFieldCounterFB(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetVideoMode(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetVideoMode(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetVideoModeDetail(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoIsCurrentVideoModeDVI(QN_ANY_ARGS);
/* The functions returning void* depend on being declared before use: a C compiler that assumes an
   undeclared function returns int would cut a 64-bit pointer to 32 bits. */
QN_EXPORT void* pelkoGetVideoModeTable(QN_ANY_ARGS);
/* Because arguments are ignored, a structure passed in to be filled keeps its previous contents.
   Callers must initialise it beforehand or leave it unread; this holds for every query in this
   header that is a substitute. */
QN_EXPORT int32_t pelkoGetGUIFramebufferDesc(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetVideoFramebufferDesc(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoFramebufferDescInit(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetBufferDesc(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetBufferFormat(QN_ANY_ARGS);
/* The pointer is the fixed answer and has no frame buffer behind it. The matching width, height,
   stride and format are fixed answers too, so do not compute a pixel address from them. */
QN_EXPORT void* pelkoGetEPFBAddress(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetEPFBWidth(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetEPFBHeight(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetEPFBStride(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetEPFBFormat(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoFillRect(QN_ANY_ARGS);
/* No pixels move: source and destination keep what they held before the call. Code that goes on to
   read the destination sees the old picture. */
QN_EXPORT int32_t pelkoCopyRect(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoMoveRect(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetGUIScalingIndex(QN_ANY_ARGS);
/* A value handed to the matching setter is not kept. After pelkoSetGUIScalingIndex(3) this still
   gives its fixed answer, so a set-and-read-back check says nothing about the setting. The other
   set and get pairs behave alike. */
QN_EXPORT int32_t pelkoGetGUIScalingIndex(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetVideoOutputEnableState(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetVideoOutputEnableState(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetVideoInput(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetVideoInput(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetVideoInputParameter(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetVideoInputContrast(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetVideoInputBrightness(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetVideoInputSaturation(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetVideoInputHue(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetVideoInputLCFilter(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetVideoInputSharpness(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetScartVoltage(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetScartVoltageTV(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetScartVoltageVCR(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetScartVoltage(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetScartVoltageTV(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetScartVoltageVCR(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetHardwareType(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetScartOutputTV(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetScartOutputTV(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetScartOutputVCR(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetScartOutputVCR(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoPnxScaleFunc(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoPnxFieldTransferRunning(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoFillBuffer(QN_ANY_ARGS);
/* The buffer is not written, so this cannot be used to clear memory. A freshly allocated buffer
   still holds indeterminate bytes afterwards. */
QN_EXPORT int32_t pelkoFillBufferWithBlack(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoWaitTOFFBWithTimingForScaler(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetCurrentFieldIdFBForScaler(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetFieldCounterFBForScaler(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoPnxScaleRect(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoPnxScale(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoPnxGrabFB(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoPnxGetVideoBuffers(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoPnxGetVideoBuffersPhys(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetUVBWidth(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetUVBHeight(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetUVBFormat(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetVideoGuiGlobalAlpha(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetVideoGuiGlobalAlpha(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetVideoLayerGlobalAlpha(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetVideoLayerGlobalAlpha(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetLayerEnableState(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetLayerEnableState(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoVersion(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetInitialVideoMode(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoCanSetVideoOutput(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoEnableColorBar(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoDisableColorBar(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoEnableFBDMA(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoDisableFBDMA(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetFBMode(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetVideoCaptureInput(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetVideoOutputMode(QN_ANY_ARGS);
/* Nothing runs between start and stop: the call logs, answers and leaves no detection behind, so
   pelkoStopVideoInputSignalDetection has nothing to end. */
QN_EXPORT int32_t pelkoStartVideoInputSignalDetection(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoStopVideoInputSignalDetection(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetVideoInputSignalStateAll(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetVideoInputStatus(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetVideoSyncMode(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetWSSBits(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoWaitTOFInput(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetFieldVBLCounterFB(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetScalerOutputFormat(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetupHPSFB(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoStartCaptureHPSFields(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoStopCaptureHPSFields(QN_ANY_ARGS);
QN_EXPORT void* pelkoGetFBAddress(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetFBWidth(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetFBHeight(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetFBStride(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetFBFormat(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetVideoDmaMode(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetVideoDmaMode(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoPnxDebug(QN_ANY_ARGS);
/* The function pointer is ignored, so the callback is not kept and will not run. As the return
   type is void, the caller learns of this only from the log and must not block waiting for the
   callback. */
QN_EXPORT void pelkoSetVideoSignalDetectionCallBack(QN_ANY_ARGS);
QN_EXPORT void pelkoSetFieldVBLCounterFB(QN_ANY_ARGS);
QN_EXPORT void pelkoColorBar100(QN_ANY_ARGS);
QN_EXPORT void pelkoColorBar75(QN_ANY_ARGS);
QN_EXPORT void pelkoFillFB(QN_ANY_ARGS);

/* qnaudio */
QN_EXPORT int32_t pelkoGetAudioOutSubdevice(QN_ANY_ARGS);
/* This group keeps the pelko prefix but belongs to the qnaudio family, so its log lines carry that
   source name. When tracing a log line back to a function, go by the family comment and not by the
   prefix. */
QN_EXPORT int32_t pelkoGetAudioInSubdevice(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetAudioOutVolumeMin(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetAudioOutVolumeMinDB(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetAudioOutVolumeMax(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetAudioOutVolumeMaxDB(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetAudioOutVolume(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetAudioOutVolumeDB(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetAudioInVolumeMin(QN_ANY_ARGS);
/* This answers a fixed number and reads no device. The input level range of a real endpoint comes
   from mmdevMixerGetAudioInVolumeMinDB and its companions in zxfeature.h, which work in hundredths
   of a dB. */
QN_EXPORT int32_t pelkoGetAudioInVolumeMinDB(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetAudioInVolumeMax(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetAudioInVolumeMaxDB(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetAudioInVolume(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoGetAudioInVolumeDB(QN_ANY_ARGS);
QN_EXPORT int32_t qnaudioInit(QN_ANY_ARGS);
QN_EXPORT int32_t qnaudioExit(QN_ANY_ARGS);
/* The int32_t result is the only hint to the caller that its callback was not registered; no
   message will be delivered to it. */
QN_EXPORT int32_t qnaudioRegisterMessageCallback(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetAudioFrequency(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetAudioOutSubdevice(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetAudioInSubdevice(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetAudioOutVolume(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetAudioOutVolumeDB(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetAudioInVolume(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetAudioInVolumeDB(QN_ANY_ARGS);
/* No devices are listed again by this call. mmdevMixerRedetectSoundcards in zxfeature.h is the
   counterpart that acts on the audio-input mixer. */
QN_EXPORT int32_t pelkoRedetectSoundcards(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoStartAudioOutDMA(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetInitialAudioSwapMode(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetAudioSource(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetAudioInBass(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetAudioInTreble(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoSetAudioLoopback(QN_ANY_ARGS);
QN_EXPORT int32_t pelkoStartAudioInDMA(QN_ANY_ARGS);
QN_EXPORT void pelkoStopAudioOutDMA(QN_ANY_ARGS);
QN_EXPORT void pelkoStopAudioInDMA(QN_ANY_ARGS);

/* firewire */
QN_EXPORT int32_t fwVersion(QN_ANY_ARGS);
QN_EXPORT void* fwGetDummyFrameAddress(QN_ANY_ARGS);
QN_EXPORT int32_t fwGetRxBufferMultSize(QN_ANY_ARGS);
QN_EXPORT int32_t fwGetTxAuxBufferSize(QN_ANY_ARGS);
QN_EXPORT int32_t fwGetActiveIsocBufferSize(QN_ANY_ARGS);
/* Even a plain probe counts as a use and writes an error line. Ask once and keep the answer
   instead of probing before each operation. */
QN_EXPORT int32_t fwIsHardwarePresent(QN_ANY_ARGS);
QN_EXPORT int32_t fwInit(QN_ANY_ARGS);
QN_EXPORT int32_t fwExit(QN_ANY_ARGS);
QN_EXPORT int32_t fwSetTarget(QN_ANY_ARGS);
QN_EXPORT int32_t fwStartReceive(QN_ANY_ARGS);
QN_EXPORT int32_t fwStopReceive(QN_ANY_ARGS);
QN_EXPORT int32_t fwGetIsocReceiveTimingData(QN_ANY_ARGS);
QN_EXPORT int32_t fwStartReceiveHDV(QN_ANY_ARGS);
QN_EXPORT int32_t fwStopReceiveHDV(QN_ANY_ARGS);
QN_EXPORT int32_t fwStartTransmit(QN_ANY_ARGS);
QN_EXPORT int32_t fwStartTransmitBuffers(QN_ANY_ARGS);
QN_EXPORT int32_t fwAddTransmitBuffer(QN_ANY_ARGS);
QN_EXPORT int32_t fwStopTransmit(QN_ANY_ARGS);
QN_EXPORT int32_t fwStartTransmitBuffersHDV(QN_ANY_ARGS);
QN_EXPORT int32_t fwAddTransmitBufferHDV(QN_ANY_ARGS);
QN_EXPORT int32_t fwStopTransmitHDV(QN_ANY_ARGS);
/* Without parameter types, the default promotions apply: a char or short is passed as int, a float
   as double. That is harmless while arguments are ignored, but a real function with narrower
   parameters would need a prototype. */
QN_EXPORT int32_t fwTransmitCommandULONG(QN_ANY_ARGS);
QN_EXPORT int32_t fwTransmitCommand(QN_ANY_ARGS);
QN_EXPORT int32_t fwTransmitCommandMediumInquiry(QN_ANY_ARGS);
QN_EXPORT int32_t fwTransmitCommandRecord(QN_ANY_ARGS);
QN_EXPORT int32_t fwTransmitCommandRecordPause(QN_ANY_ARGS);
QN_EXPORT int32_t fwTransmitCommandPlayForward(QN_ANY_ARGS);
QN_EXPORT int32_t fwTransmitCommandPlayForwardPause(QN_ANY_ARGS);
QN_EXPORT int32_t fwTransmitCommandSearchForward(QN_ANY_ARGS);
QN_EXPORT int32_t fwTransmitCommandNextFrame(QN_ANY_ARGS);
QN_EXPORT int32_t fwTransmitCommandPlayReverse(QN_ANY_ARGS);
QN_EXPORT int32_t fwTransmitCommandPlayReversePause(QN_ANY_ARGS);
QN_EXPORT int32_t fwTransmitCommandSearchReverse(QN_ANY_ARGS);
QN_EXPORT int32_t fwTransmitCommandPreviousFrame(QN_ANY_ARGS);
QN_EXPORT int32_t fwTransmitCommandStop(QN_ANY_ARGS);
QN_EXPORT int32_t fwTransmitCommandRewind(QN_ANY_ARGS);
QN_EXPORT int32_t fwTransmitCommandFastForward(QN_ANY_ARGS);
QN_EXPORT int32_t fwStartTargetStatusDetection(QN_ANY_ARGS);
QN_EXPORT int32_t fwStopTargetStatusDetection(QN_ANY_ARGS);
QN_EXPORT int32_t fwResetBus(QN_ANY_ARGS);
QN_EXPORT int32_t fwGetNodeCount(QN_ANY_ARGS);
QN_EXPORT int32_t fwGetLocalNodeId(QN_ANY_ARGS);
QN_EXPORT int32_t fwGetNodeInfos(QN_ANY_ARGS);
QN_EXPORT int32_t fwCheckFrame(QN_ANY_ARGS);
/* A sample buffer passed here is left as it was, so playing it without checking the result would
   output whatever it held before. */
QN_EXPORT int32_t fwGetAudioData(QN_ANY_ARGS);
QN_EXPORT int32_t fwGetAudioDescription(QN_ANY_ARGS);
QN_EXPORT int32_t fwGetInfoPackTimeCode(QN_ANY_ARGS);
QN_EXPORT int32_t fwGetInfoPackRecTime(QN_ANY_ARGS);
QN_EXPORT int32_t fwGetInfoPackRecDate(QN_ANY_ARGS);
QN_EXPORT int32_t fwGetInfoPackVAUXSource(QN_ANY_ARGS);
QN_EXPORT int32_t fwGetInfoPackVAUXSourceControl(QN_ANY_ARGS);
QN_EXPORT int32_t fwGetAuxiliaryData(QN_ANY_ARGS);
QN_EXPORT int32_t fwFillRect(QN_ANY_ARGS);
QN_EXPORT int32_t fwPutAudioData(QN_ANY_ARGS);
QN_EXPORT int32_t fwSetInfoPackTimeCode(QN_ANY_ARGS);
QN_EXPORT int32_t fwSetInfoPackRecTime(QN_ANY_ARGS);
QN_EXPORT int32_t fwSetInfoPackRecDate(QN_ANY_ARGS);
QN_EXPORT int32_t fwSetInfoPackVAUXSource(QN_ANY_ARGS);
QN_EXPORT int32_t fwSetInfoPackVAUXSourceControl(QN_ANY_ARGS);
QN_EXPORT int32_t fwPutAuxiliaryData(QN_ANY_ARGS);
QN_EXPORT int32_t fwActivateIsoc(QN_ANY_ARGS);
QN_EXPORT int32_t fwDeactivateIsoc(QN_ANY_ARGS);
QN_EXPORT void fwSetTargetStatusCallBack(QN_ANY_ARGS);
QN_EXPORT void fwSetTargetStatusCallBack2(QN_ANY_ARGS);
QN_EXPORT void fwSetBusResetCallBack(QN_ANY_ARGS);

/* hdvtsenc */
QN_EXPORT void* hdvtsenc_create(QN_ANY_ARGS);
/* The result is not a handle to an encoder. The other calls of this family ignore whatever is
   passed back to them, so they cannot detect a wrong or null handle. */
QN_EXPORT void* hdvtsenc_create2(QN_ANY_ARGS);
QN_EXPORT int32_t hdvtsenc_video_frame(QN_ANY_ARGS);
QN_EXPORT int32_t hdvtsenc_audio_samples(QN_ANY_ARGS);
QN_EXPORT int32_t hdvtsenc_flush(QN_ANY_ARGS);
/* Nothing is released through the argument; memory the caller allocated itself stays the caller's
   to free. */
QN_EXPORT int32_t hdvtsenc_destroy(QN_ANY_ARGS);

/* l2elib */
QN_EXPORT int32_t l2e_open(QN_ANY_ARGS);
QN_EXPORT int32_t l2e_encodeframe(QN_ANY_ARGS);
QN_EXPORT void l2e_close(QN_ANY_ARGS);
QN_EXPORT void l2e_setattr(QN_ANY_ARGS);
QN_EXPORT void l2e_prepare(QN_ANY_ARGS);
/* This is the one substitute that returns double. It must be declared wherever it is called,
   because a caller that assumes an int result would look for it in the wrong register. */
QN_EXPORT double l2e_getframesize(QN_ANY_ARGS);

/* mmcstart */
QN_EXPORT int32_t mmcDefaultDriveState(QN_ANY_ARGS);

/* mxlib */
QN_EXPORT int32_t mxSetVideoMode(QN_ANY_ARGS);
QN_EXPORT int32_t mxInit(QN_ANY_ARGS);
QN_EXPORT int32_t mxSetMode(QN_ANY_ARGS);
QN_EXPORT int32_t mxExit(QN_ANY_ARGS);
QN_EXPORT int32_t mxSendCommand(QN_ANY_ARGS);
QN_EXPORT int32_t mxSetRecordBuffer(QN_ANY_ARGS);
QN_EXPORT int32_t mxRecord(QN_ANY_ARGS);
QN_EXPORT int32_t mxStop(QN_ANY_ARGS);
QN_EXPORT int32_t mxSetPlayBuffer(QN_ANY_ARGS);
QN_EXPORT int32_t mxSetCompression(QN_ANY_ARGS);
QN_EXPORT int32_t mxSetFilter(QN_ANY_ARGS);
QN_EXPORT int32_t mxPlayGOP(QN_ANY_ARGS);
QN_EXPORT int32_t mxSetVideoScale(QN_ANY_ARGS);
QN_EXPORT int32_t mxDecodeGOP(QN_ANY_ARGS);
QN_EXPORT int32_t mxDecodeGOPPIOInit(QN_ANY_ARGS);
QN_EXPORT int32_t mxDecodeGOPPIOExit(QN_ANY_ARGS);
QN_EXPORT int32_t mxDecodeGOPPIO(QN_ANY_ARGS);
QN_EXPORT int32_t mxDecodeGOPPIOInit2(QN_ANY_ARGS);
QN_EXPORT int32_t mxDecodeGOPPIOExit2(QN_ANY_ARGS);
QN_EXPORT int32_t mxDecodeGOPPIO2(QN_ANY_ARGS);
QN_EXPORT int32_t mxEncodeGOPPIOInit(QN_ANY_ARGS);
QN_EXPORT int32_t mxEncodeGOPPIOExit(QN_ANY_ARGS);
QN_EXPORT int32_t mxEncodeGOPPIO(QN_ANY_ARGS);
QN_EXPORT int32_t mxGenAlpha(QN_ANY_ARGS);
QN_EXPORT int32_t mxCopyMX2Overlay(QN_ANY_ARGS);
QN_EXPORT int32_t mxYUV8toOvl(QN_ANY_ARGS);
QN_EXPORT int32_t mxYUV8toOvlScaled(QN_ANY_ARGS);
QN_EXPORT int32_t mxYUVAtoOvl(QN_ANY_ARGS);
QN_EXPORT int32_t mxYUVAtoOvlFrame(QN_ANY_ARGS);
QN_EXPORT int32_t mxYUV8toYUVA(QN_ANY_ARGS);
QN_EXPORT int32_t mxYUVAtoYUV8(QN_ANY_ARGS);
QN_EXPORT int32_t mxYUYVtoYUV8(QN_ANY_ARGS);
QN_EXPORT int32_t mxYUYVtoYUVA(QN_ANY_ARGS);
QN_EXPORT int32_t mxYUV8toYUYV(QN_ANY_ARGS);
QN_EXPORT int32_t mxGetStatus(QN_ANY_ARGS);
QN_EXPORT int32_t mxSendStoreBuffer(QN_ANY_ARGS);
QN_EXPORT int32_t mxSendLoadBuffer(QN_ANY_ARGS);
QN_EXPORT int32_t mxVersion(QN_ANY_ARGS);
QN_EXPORT int32_t mxWaitCommandsFree(QN_ANY_ARGS);
QN_EXPORT int32_t mxAlpha(QN_ANY_ARGS);
QN_EXPORT int32_t mxPlayPR(QN_ANY_ARGS);
QN_EXPORT int32_t mxGetE4CommandsFree(QN_ANY_ARGS);
QN_EXPORT int32_t mxSetStreamType(QN_ANY_ARGS);
QN_EXPORT int32_t mxDecodeSoft(QN_ANY_ARGS);
QN_EXPORT int32_t mxGetFirstFieldStatus(QN_ANY_ARGS);
QN_EXPORT int32_t mxGetState(QN_ANY_ARGS);
QN_EXPORT int32_t mxSetState(QN_ANY_ARGS);
QN_EXPORT int32_t mxTranscodeGOPInit(QN_ANY_ARGS);
QN_EXPORT int32_t mxTranscodeGOPExit(QN_ANY_ARGS);
QN_EXPORT int32_t mxTranscodeGOP(QN_ANY_ARGS);
/* This name lacks the mx prefix but logs under mxlib like its neighbours. It returns at once,
   whether or not a command was issued before. */
QN_EXPORT int32_t waitCommandSent(QN_ANY_ARGS);
QN_EXPORT int32_t mxEncodeMpegOffline(QN_ANY_ARGS);
QN_EXPORT int32_t mxEncodeMpegOfflineExit(QN_ANY_ARGS);
QN_EXPORT int32_t mxEncodeMpegOfflineInit(QN_ANY_ARGS);
QN_EXPORT int32_t mxDV2MpegOffline(QN_ANY_ARGS);
QN_EXPORT int32_t mxDV2MpegOfflineExit(QN_ANY_ARGS);
QN_EXPORT int32_t mxDV2MpegOfflineInit(QN_ANY_ARGS);
QN_EXPORT int32_t mxEncodeDVOfflineInit(QN_ANY_ARGS);
QN_EXPORT int32_t mxEncodeDVOfflineExit(QN_ANY_ARGS);
QN_EXPORT int32_t mxEncodeDVOffline(QN_ANY_ARGS);
QN_EXPORT int32_t mxDecodeMPEGInit(QN_ANY_ARGS);
QN_EXPORT int32_t mxDecodeMPEGExit(QN_ANY_ARGS);
QN_EXPORT int32_t mxDecodeMPEG(QN_ANY_ARGS);
QN_EXPORT int32_t mxDecodeMPEGInit_DVD(QN_ANY_ARGS);
QN_EXPORT int32_t mxDecodeMPEGExit_DVD(QN_ANY_ARGS);
QN_EXPORT int32_t mxDecodeMPEG_DVD(QN_ANY_ARGS);
QN_EXPORT int32_t mxUpScaleX_3t4(QN_ANY_ARGS);
QN_EXPORT void mxDecodeSoftInit(QN_ANY_ARGS);
QN_EXPORT void mxDecodeSoftExit(QN_ANY_ARGS);
QN_EXPORT void mxSetSoftDecode(QN_ANY_ARGS);
QN_EXPORT void mxSetEncodeGOPStruct(QN_ANY_ARGS);

/* saveimage */
QN_EXPORT int32_t saveImageVersion(QN_ANY_ARGS);
QN_EXPORT int32_t saveImageAsBMP(QN_ANY_ARGS);

/* qnmmx */
QN_EXPORT int32_t mmxVersion(QN_ANY_ARGS);
/* No bytes are copied, despite the argument list a caller may pass. Code that needs the copy has
   to use memcpy or a loop of its own. */
QN_EXPORT int32_t mmxMemCopy(QN_ANY_ARGS);
QN_EXPORT int32_t mmxMemFill(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUYVtoYUYV(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUYVtoYUYVRect(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUYVtoUYVY(QN_ANY_ARGS);
QN_EXPORT int32_t mmxRGBAtoYUVA(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUVAtoRGBA(QN_ANY_ARGS);
/* Substitutes cover this direction and mmxYUYVtoYUV8, but both can be reached in two working steps
   through YUVA: mmxYUV8toYUVA then mmxYUVAtoYUYV, or mmxYUYVtoYUVA then mmxYUVAtoYUV8. Check the
   result of the first step before starting the second. */
QN_EXPORT int32_t mmxYUV8toYUYV(QN_ANY_ARGS);
QN_EXPORT int32_t mmxRectFillOvl(QN_ANY_ARGS);
QN_EXPORT int32_t mmxCopyMX2Overlay(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUV8toOvl(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUV8toOvlScaled(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUYVtoYUV8(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUVAtoOvl(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUVAtoOvlFrame(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUYVtoOvl(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUVAtoRGB565(QN_ANY_ARGS);
QN_EXPORT int32_t mmxRGB565toYUVA(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUVAtoARGB(QN_ANY_ARGS);
QN_EXPORT int32_t mmxRGBAtoRGB565(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUVAtoVGA(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUYVtoVGA(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUV8toVGA(QN_ANY_ARGS);
QN_EXPORT int32_t mmxScaleYUVAtoOvl(QN_ANY_ARGS);
QN_EXPORT int32_t mmxScaleYUVAtoVGA(QN_ANY_ARGS);
QN_EXPORT int32_t mmxScaleYUYVto1_2(QN_ANY_ARGS);
QN_EXPORT int32_t mmxScaleYUYVto2_3(QN_ANY_ARGS);
QN_EXPORT int32_t mmxGetAudioPeakLevel(QN_ANY_ARGS);
QN_EXPORT int32_t mmxBlend(QN_ANY_ARGS);
QN_EXPORT int32_t mmxMask(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUYVtoOvlPelko(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUYVtoOvlLucet(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUV8toOvlPelko(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUV8toOvlLucet(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUV8toOvlPelkoScaled(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUV8toOvlLucetScaled(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUVAtoOvlPelko(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUVAtoOvlLucet(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUVAtoOvlPelkoFrame(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUVAtoOvlLucetFrame(QN_ANY_ARGS);
QN_EXPORT int32_t mmxYUV8toYUYVScaled(QN_ANY_ARGS);

/* source */
QN_EXPORT int32_t mainSettingsGetLong(QN_ANY_ARGS);

/* svgaselect */
QN_EXPORT int32_t svgaVersion(QN_ANY_ARGS);
QN_EXPORT void* svgaGetBaseAddress(QN_ANY_ARGS);
QN_EXPORT void* svgaGetMonitorData(QN_ANY_ARGS);
QN_EXPORT int32_t svgaRAMisSupported(QN_ANY_ARGS);
QN_EXPORT int32_t svgaGetRAMType(QN_ANY_ARGS);
QN_EXPORT int32_t svgaGetFrameCounter(QN_ANY_ARGS);
QN_EXPORT int32_t svgaGetNextModeID(QN_ANY_ARGS);
QN_EXPORT int32_t svgaGetCurrentMode(QN_ANY_ARGS);
QN_EXPORT int32_t svgaGetModeIDIndex(QN_ANY_ARGS);
QN_EXPORT int32_t svgaGetLineCounter(QN_ANY_ARGS);
QN_EXPORT int32_t svgaQueryHeadIdByLegacyIdx(QN_ANY_ARGS);
QN_EXPORT int32_t svgaGetHeadCurrentMode(QN_ANY_ARGS);
QN_EXPORT int32_t svgaInit(QN_ANY_ARGS);
QN_EXPORT int32_t svgaSetup(QN_ANY_ARGS);
QN_EXPORT int32_t svgaTest(QN_ANY_ARGS);
QN_EXPORT int32_t svgaColorTest(QN_ANY_ARGS);
QN_EXPORT int32_t svgaSetVideoMode(QN_ANY_ARGS);
QN_EXPORT int32_t svgaReadEDIData(QN_ANY_ARGS);
/* This too returns without waiting, so it cannot be used to synchronise drawing with the display. */
QN_EXPORT int32_t svgaWaitTOF(QN_ANY_ARGS);
QN_EXPORT int32_t svgaGetVGAAttr(QN_ANY_ARGS);
QN_EXPORT int32_t svgaGetModeIDSpecs(QN_ANY_ARGS);
QN_EXPORT int32_t svgaGetModeIDAttr(QN_ANY_ARGS);
QN_EXPORT int32_t svgaSetBootVGAMode(QN_ANY_ARGS);
QN_EXPORT int32_t svgaAutoRefresh(QN_ANY_ARGS);
QN_EXPORT int32_t svgaRefresh(QN_ANY_ARGS);
QN_EXPORT int32_t svgaWritePixelRect(QN_ANY_ARGS);
QN_EXPORT int32_t svgaGetVideoAttr(QN_ANY_ARGS);
QN_EXPORT int32_t svgaSetVideoAttr(QN_ANY_ARGS);
QN_EXPORT int32_t svgaSetLayerOffset(QN_ANY_ARGS);
QN_EXPORT int32_t svgaSetLayerScale(QN_ANY_ARGS);
QN_EXPORT int32_t svgaSetLayerSize(QN_ANY_ARGS);
QN_EXPORT int32_t svgaGetViewPortRect(QN_ANY_ARGS);
QN_EXPORT int32_t svgaSetScaleFunc(QN_ANY_ARGS);
QN_EXPORT int32_t svgaSetScaleFuncArea(QN_ANY_ARGS);
QN_EXPORT void svgaExit(QN_ANY_ARGS);
/* With a void result and untouched arguments, the caller gets no sign of failure in its own
   variables. Set them to known values before the call, or a later read may use uninitialised data;
   the same goes for svgaGetViewPort. */
QN_EXPORT void svgaGetGeometry(QN_ANY_ARGS);
QN_EXPORT void svgaGetViewPort(QN_ANY_ARGS);
QN_EXPORT void svgaHalfbrite(QN_ANY_ARGS);
QN_EXPORT void svgaRegDump(QN_ANY_ARGS);
/* The argument is ignored and nothing is freed, so a block the caller allocated itself would leak
   if handed over here. */
QN_EXPORT void svgaFreeMonitorData(QN_ANY_ARGS);
QN_EXPORT void svgaSetFrameCounter(QN_ANY_ARGS);

/* Keep this after the last declaration and inside the include guard; outside it, a second
   inclusion would close a block that was not opened. */
QN_END_DECLS

#endif
