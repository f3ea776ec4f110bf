// Every hardware substitute: its answer, one error line, its family's source name
// and module code. The table is the list of substitutes the product links against.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "logger_capture.h"
#include "zxfeature.h"
#include "zxstublib.h"

namespace {

// Checks the functions that stand in for absent hardware, along with a few neighbours that do real
// work. Each table row names an exported function, the source and module its log event must carry,
// and one of these answers. The main test walks the table, finds each function by name at run
// time, calls it through a pointer type chosen by the answer, and inspects the single event it
// logs. Two further tests cover functions kept out of the table because they log nothing: the
// field size, which follows the feature state, and the pixel conversions, which are forwarded to a
// library.
enum Answer { kZero, kMinusOne, kNothing, kZeroDouble };

// One expected substitute. The values are plain constants, so a row costs nothing to add, but it
// must agree with the function in all four respects: a wrong name stops the test, while a wrong
// source, module or answer is reported for that row and the loop goes on.
struct Substitute {
  // The exact symbol name handed to dlsym, so it has to be exported unmangled, as with C linkage.
  // It also labels failures through SCOPED_TRACE.
  const char* name;
  // Compared in full with the file name in the event, so the backslash belongs to the expected
  // text. It also groups the rows when the test checks that no two functions of one source log
  // from the same place.
  const char* source;
  // The module code expected in the event. Rows with the same source share one code, and several
  // sources use 0, so the code alone does not tell the families apart.
  uint32_t module;
  // Decides both the expected value and the function type used for the call. A function returning
  // a double must not be marked kZero, because an int result and a double result are generally
  // passed back in different registers.
  Answer answer;
};

// Rows are grouped by source, and the prefix of a name does not settle its group:
// pelkoGetAudioInVolume belongs to the audio source, and waitCommandSent to the one with the mx
// functions. When a row is added or removed, the total at the end of the main test has to change
// with it. Functions that do real work stay out, even when the names look alike: mxYUYVtoYUVA is a
// substitute and listed here, whereas mmxYUYVtoYUVA is forwarded and tested separately.
const Substitute kSubstitutes[] = {
    {"ornatelCalcVersion", "src\\ornatelcalc", 0x0, kZero},
    {"ornatelCalcGetRenderStatus", "src\\ornatelcalc", 0x0, kZero},
    {"ornatelCalcStart", "src\\ornatelcalc", 0x0, kMinusOne},
    {"ornatelCalcStop", "src\\ornatelcalc", 0x0, kMinusOne},
    {"ornatelCalcProgress", "src\\ornatelcalc", 0x0, kMinusOne},
    {"ornatelCalcStatus", "src\\ornatelcalc", 0x0, kMinusOne},
    {"pelkoInit", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoExit", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoWaitTOFFB", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoWaitTOFFBWithTiming", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetCurrentFieldIdFB", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetFieldCounterFB", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetVideoMode", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetVideoMode", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetVideoModeDetail", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoIsCurrentVideoModeDVI", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetVideoModeTable", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetGUIFramebufferDesc", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetVideoFramebufferDesc", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoFramebufferDescInit", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetBufferDesc", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetBufferFormat", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetEPFBAddress", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetEPFBWidth", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetEPFBHeight", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetEPFBStride", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetEPFBFormat", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoFillRect", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoCopyRect", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoMoveRect", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetGUIScalingIndex", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetGUIScalingIndex", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetVideoOutputEnableState", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetVideoOutputEnableState", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetVideoInput", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetVideoInput", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetVideoInputParameter", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetVideoInputContrast", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetVideoInputBrightness", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetVideoInputSaturation", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetVideoInputHue", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetVideoInputLCFilter", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetVideoInputSharpness", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetScartVoltage", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetScartVoltageTV", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetScartVoltageVCR", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetScartVoltage", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetScartVoltageTV", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetScartVoltageVCR", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetHardwareType", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetScartOutputTV", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetScartOutputTV", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetScartOutputVCR", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetScartOutputVCR", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoPnxScaleFunc", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoPnxFieldTransferRunning", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoFillBuffer", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoFillBufferWithBlack", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoWaitTOFFBWithTimingForScaler", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetCurrentFieldIdFBForScaler", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetFieldCounterFBForScaler", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoPnxScaleRect", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoPnxScale", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoPnxGrabFB", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoPnxGetVideoBuffers", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoPnxGetVideoBuffersPhys", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetUVBWidth", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetUVBHeight", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetUVBFormat", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetVideoGuiGlobalAlpha", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetVideoGuiGlobalAlpha", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetVideoLayerGlobalAlpha", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetVideoLayerGlobalAlpha", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetLayerEnableState", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetLayerEnableState", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoVersion", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetInitialVideoMode", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoCanSetVideoOutput", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoEnableColorBar", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoDisableColorBar", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoEnableFBDMA", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoDisableFBDMA", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetFBMode", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetVideoCaptureInput", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetVideoOutputMode", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoStartVideoInputSignalDetection", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoStopVideoInputSignalDetection", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetVideoInputSignalStateAll", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetVideoInputStatus", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetVideoSyncMode", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetWSSBits", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoWaitTOFInput", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetFieldVBLCounterFB", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetScalerOutputFormat", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetupHPSFB", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoStartCaptureHPSFields", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoStopCaptureHPSFields", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetFBAddress", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetFBWidth", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetFBHeight", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetFBStride", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetFBFormat", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetVideoDmaMode", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoGetVideoDmaMode", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoPnxDebug", "src\\pelkolib", 0x28520000, kZero},
    {"pelkoSetVideoSignalDetectionCallBack", "src\\pelkolib", 0x28520000, kNothing},
    {"pelkoSetFieldVBLCounterFB", "src\\pelkolib", 0x28520000, kNothing},
    {"pelkoColorBar100", "src\\pelkolib", 0x28520000, kNothing},
    {"pelkoColorBar75", "src\\pelkolib", 0x28520000, kNothing},
    {"pelkoFillFB", "src\\pelkolib", 0x28520000, kNothing},
    {"pelkoGetAudioOutSubdevice", "src\\qnaudio", 0x0, kZero},
    {"pelkoGetAudioInSubdevice", "src\\qnaudio", 0x0, kZero},
    {"pelkoGetAudioOutVolumeMin", "src\\qnaudio", 0x0, kZero},
    {"pelkoGetAudioOutVolumeMinDB", "src\\qnaudio", 0x0, kZero},
    {"pelkoGetAudioOutVolumeMax", "src\\qnaudio", 0x0, kZero},
    {"pelkoGetAudioOutVolumeMaxDB", "src\\qnaudio", 0x0, kZero},
    {"pelkoGetAudioOutVolume", "src\\qnaudio", 0x0, kZero},
    {"pelkoGetAudioOutVolumeDB", "src\\qnaudio", 0x0, kZero},
    {"pelkoGetAudioInVolumeMin", "src\\qnaudio", 0x0, kZero},
    {"pelkoGetAudioInVolumeMinDB", "src\\qnaudio", 0x0, kZero},
    {"pelkoGetAudioInVolumeMax", "src\\qnaudio", 0x0, kZero},
    {"pelkoGetAudioInVolumeMaxDB", "src\\qnaudio", 0x0, kZero},
    {"pelkoGetAudioInVolume", "src\\qnaudio", 0x0, kZero},
    {"pelkoGetAudioInVolumeDB", "src\\qnaudio", 0x0, kZero},
    {"qnaudioInit", "src\\qnaudio", 0x0, kMinusOne},
    {"qnaudioExit", "src\\qnaudio", 0x0, kMinusOne},
    {"qnaudioRegisterMessageCallback", "src\\qnaudio", 0x0, kMinusOne},
    {"pelkoSetAudioFrequency", "src\\qnaudio", 0x0, kMinusOne},
    {"pelkoSetAudioOutSubdevice", "src\\qnaudio", 0x0, kMinusOne},
    {"pelkoSetAudioInSubdevice", "src\\qnaudio", 0x0, kMinusOne},
    {"pelkoSetAudioOutVolume", "src\\qnaudio", 0x0, kMinusOne},
    {"pelkoSetAudioOutVolumeDB", "src\\qnaudio", 0x0, kMinusOne},
    {"pelkoSetAudioInVolume", "src\\qnaudio", 0x0, kMinusOne},
    {"pelkoSetAudioInVolumeDB", "src\\qnaudio", 0x0, kMinusOne},
    {"pelkoRedetectSoundcards", "src\\qnaudio", 0x0, kMinusOne},
    {"pelkoStartAudioOutDMA", "src\\qnaudio", 0x0, kMinusOne},
    {"pelkoSetInitialAudioSwapMode", "src\\qnaudio", 0x0, kMinusOne},
    {"pelkoSetAudioSource", "src\\qnaudio", 0x0, kMinusOne},
    {"pelkoSetAudioInBass", "src\\qnaudio", 0x0, kMinusOne},
    {"pelkoSetAudioInTreble", "src\\qnaudio", 0x0, kMinusOne},
    {"pelkoSetAudioLoopback", "src\\qnaudio", 0x0, kMinusOne},
    {"pelkoStartAudioInDMA", "src\\qnaudio", 0x0, kMinusOne},
    {"pelkoStopAudioOutDMA", "src\\qnaudio", 0x0, kNothing},
    {"pelkoStopAudioInDMA", "src\\qnaudio", 0x0, kNothing},
    {"fwVersion", "src\\firewire", 0x0, kZero},
    {"fwGetDummyFrameAddress", "src\\firewire", 0x0, kZero},
    {"fwGetRxBufferMultSize", "src\\firewire", 0x0, kZero},
    {"fwGetTxAuxBufferSize", "src\\firewire", 0x0, kZero},
    {"fwGetActiveIsocBufferSize", "src\\firewire", 0x0, kZero},
    {"fwIsHardwarePresent", "src\\firewire", 0x0, kMinusOne},
    {"fwInit", "src\\firewire", 0x0, kMinusOne},
    {"fwExit", "src\\firewire", 0x0, kMinusOne},
    {"fwSetTarget", "src\\firewire", 0x0, kMinusOne},
    {"fwStartReceive", "src\\firewire", 0x0, kMinusOne},
    {"fwStopReceive", "src\\firewire", 0x0, kMinusOne},
    {"fwGetIsocReceiveTimingData", "src\\firewire", 0x0, kMinusOne},
    {"fwStartReceiveHDV", "src\\firewire", 0x0, kMinusOne},
    {"fwStopReceiveHDV", "src\\firewire", 0x0, kMinusOne},
    {"fwStartTransmit", "src\\firewire", 0x0, kMinusOne},
    {"fwStartTransmitBuffers", "src\\firewire", 0x0, kMinusOne},
    {"fwAddTransmitBuffer", "src\\firewire", 0x0, kMinusOne},
    {"fwStopTransmit", "src\\firewire", 0x0, kMinusOne},
    {"fwStartTransmitBuffersHDV", "src\\firewire", 0x0, kMinusOne},
    {"fwAddTransmitBufferHDV", "src\\firewire", 0x0, kMinusOne},
    {"fwStopTransmitHDV", "src\\firewire", 0x0, kMinusOne},
    {"fwTransmitCommandULONG", "src\\firewire", 0x0, kMinusOne},
    {"fwTransmitCommand", "src\\firewire", 0x0, kMinusOne},
    {"fwTransmitCommandMediumInquiry", "src\\firewire", 0x0, kMinusOne},
    {"fwTransmitCommandRecord", "src\\firewire", 0x0, kMinusOne},
    {"fwTransmitCommandRecordPause", "src\\firewire", 0x0, kMinusOne},
    {"fwTransmitCommandPlayForward", "src\\firewire", 0x0, kMinusOne},
    {"fwTransmitCommandPlayForwardPause", "src\\firewire", 0x0, kMinusOne},
    {"fwTransmitCommandSearchForward", "src\\firewire", 0x0, kMinusOne},
    {"fwTransmitCommandNextFrame", "src\\firewire", 0x0, kMinusOne},
    {"fwTransmitCommandPlayReverse", "src\\firewire", 0x0, kMinusOne},
    {"fwTransmitCommandPlayReversePause", "src\\firewire", 0x0, kMinusOne},
    {"fwTransmitCommandSearchReverse", "src\\firewire", 0x0, kMinusOne},
    {"fwTransmitCommandPreviousFrame", "src\\firewire", 0x0, kMinusOne},
    {"fwTransmitCommandStop", "src\\firewire", 0x0, kMinusOne},
    {"fwTransmitCommandRewind", "src\\firewire", 0x0, kMinusOne},
    {"fwTransmitCommandFastForward", "src\\firewire", 0x0, kMinusOne},
    {"fwStartTargetStatusDetection", "src\\firewire", 0x0, kMinusOne},
    {"fwStopTargetStatusDetection", "src\\firewire", 0x0, kMinusOne},
    {"fwResetBus", "src\\firewire", 0x0, kMinusOne},
    {"fwGetNodeCount", "src\\firewire", 0x0, kMinusOne},
    {"fwGetLocalNodeId", "src\\firewire", 0x0, kMinusOne},
    {"fwGetNodeInfos", "src\\firewire", 0x0, kMinusOne},
    {"fwCheckFrame", "src\\firewire", 0x0, kMinusOne},
    {"fwGetAudioData", "src\\firewire", 0x0, kMinusOne},
    {"fwGetAudioDescription", "src\\firewire", 0x0, kMinusOne},
    {"fwGetInfoPackTimeCode", "src\\firewire", 0x0, kMinusOne},
    {"fwGetInfoPackRecTime", "src\\firewire", 0x0, kMinusOne},
    {"fwGetInfoPackRecDate", "src\\firewire", 0x0, kMinusOne},
    {"fwGetInfoPackVAUXSource", "src\\firewire", 0x0, kMinusOne},
    {"fwGetInfoPackVAUXSourceControl", "src\\firewire", 0x0, kMinusOne},
    {"fwGetAuxiliaryData", "src\\firewire", 0x0, kMinusOne},
    {"fwFillRect", "src\\firewire", 0x0, kMinusOne},
    {"fwPutAudioData", "src\\firewire", 0x0, kMinusOne},
    {"fwSetInfoPackTimeCode", "src\\firewire", 0x0, kMinusOne},
    {"fwSetInfoPackRecTime", "src\\firewire", 0x0, kMinusOne},
    {"fwSetInfoPackRecDate", "src\\firewire", 0x0, kMinusOne},
    {"fwSetInfoPackVAUXSource", "src\\firewire", 0x0, kMinusOne},
    {"fwSetInfoPackVAUXSourceControl", "src\\firewire", 0x0, kMinusOne},
    {"fwPutAuxiliaryData", "src\\firewire", 0x0, kMinusOne},
    {"fwActivateIsoc", "src\\firewire", 0x0, kMinusOne},
    {"fwDeactivateIsoc", "src\\firewire", 0x0, kMinusOne},
    {"fwSetTargetStatusCallBack", "src\\firewire", 0x0, kNothing},
    {"fwSetTargetStatusCallBack2", "src\\firewire", 0x0, kNothing},
    {"fwSetBusResetCallBack", "src\\firewire", 0x0, kNothing},
    {"hdvtsenc_create", "src\\hdvtsenc", 0x0, kZero},
    {"hdvtsenc_create2", "src\\hdvtsenc", 0x0, kZero},
    {"hdvtsenc_video_frame", "src\\hdvtsenc", 0x0, kMinusOne},
    {"hdvtsenc_audio_samples", "src\\hdvtsenc", 0x0, kMinusOne},
    {"hdvtsenc_flush", "src\\hdvtsenc", 0x0, kMinusOne},
    {"hdvtsenc_destroy", "src\\hdvtsenc", 0x0, kMinusOne},
    {"l2e_open", "src\\l2elib", 0x0, kZero},
    {"l2e_encodeframe", "src\\l2elib", 0x0, kZero},
    {"l2e_close", "src\\l2elib", 0x0, kNothing},
    {"l2e_setattr", "src\\l2elib", 0x0, kNothing},
    {"l2e_prepare", "src\\l2elib", 0x0, kNothing},
    {"l2e_getframesize", "src\\l2elib", 0x0, kZeroDouble},
    {"mmcDefaultDriveState", "src\\mmcstart", 0x0, kMinusOne},
    {"mxSetVideoMode", "src\\mxlib", 0x0, kZero},
    {"mxInit", "src\\mxlib", 0x0, kZero},
    {"mxSetMode", "src\\mxlib", 0x0, kZero},
    {"mxExit", "src\\mxlib", 0x0, kZero},
    {"mxSendCommand", "src\\mxlib", 0x0, kZero},
    {"mxSetRecordBuffer", "src\\mxlib", 0x0, kZero},
    {"mxRecord", "src\\mxlib", 0x0, kZero},
    {"mxStop", "src\\mxlib", 0x0, kZero},
    {"mxSetPlayBuffer", "src\\mxlib", 0x0, kZero},
    {"mxSetCompression", "src\\mxlib", 0x0, kZero},
    {"mxSetFilter", "src\\mxlib", 0x0, kZero},
    {"mxPlayGOP", "src\\mxlib", 0x0, kZero},
    {"mxSetVideoScale", "src\\mxlib", 0x0, kZero},
    {"mxDecodeGOP", "src\\mxlib", 0x0, kZero},
    {"mxDecodeGOPPIOInit", "src\\mxlib", 0x0, kZero},
    {"mxDecodeGOPPIOExit", "src\\mxlib", 0x0, kZero},
    {"mxDecodeGOPPIO", "src\\mxlib", 0x0, kZero},
    {"mxDecodeGOPPIOInit2", "src\\mxlib", 0x0, kZero},
    {"mxDecodeGOPPIOExit2", "src\\mxlib", 0x0, kZero},
    {"mxDecodeGOPPIO2", "src\\mxlib", 0x0, kZero},
    {"mxEncodeGOPPIOInit", "src\\mxlib", 0x0, kZero},
    {"mxEncodeGOPPIOExit", "src\\mxlib", 0x0, kZero},
    {"mxEncodeGOPPIO", "src\\mxlib", 0x0, kZero},
    {"mxGenAlpha", "src\\mxlib", 0x0, kZero},
    {"mxCopyMX2Overlay", "src\\mxlib", 0x0, kZero},
    {"mxYUV8toOvl", "src\\mxlib", 0x0, kZero},
    {"mxYUV8toOvlScaled", "src\\mxlib", 0x0, kZero},
    {"mxYUVAtoOvl", "src\\mxlib", 0x0, kZero},
    {"mxYUVAtoOvlFrame", "src\\mxlib", 0x0, kZero},
    {"mxYUV8toYUVA", "src\\mxlib", 0x0, kZero},
    {"mxYUVAtoYUV8", "src\\mxlib", 0x0, kZero},
    {"mxYUYVtoYUV8", "src\\mxlib", 0x0, kZero},
    {"mxYUYVtoYUVA", "src\\mxlib", 0x0, kZero},
    {"mxYUV8toYUYV", "src\\mxlib", 0x0, kZero},
    {"mxGetStatus", "src\\mxlib", 0x0, kZero},
    {"mxSendStoreBuffer", "src\\mxlib", 0x0, kZero},
    {"mxSendLoadBuffer", "src\\mxlib", 0x0, kZero},
    {"mxVersion", "src\\mxlib", 0x0, kZero},
    {"mxWaitCommandsFree", "src\\mxlib", 0x0, kZero},
    {"mxAlpha", "src\\mxlib", 0x0, kZero},
    {"mxPlayPR", "src\\mxlib", 0x0, kZero},
    {"mxGetE4CommandsFree", "src\\mxlib", 0x0, kZero},
    {"mxSetStreamType", "src\\mxlib", 0x0, kZero},
    {"mxDecodeSoft", "src\\mxlib", 0x0, kZero},
    {"mxGetFirstFieldStatus", "src\\mxlib", 0x0, kZero},
    {"mxGetState", "src\\mxlib", 0x0, kZero},
    {"mxSetState", "src\\mxlib", 0x0, kZero},
    {"mxTranscodeGOPInit", "src\\mxlib", 0x0, kZero},
    {"mxTranscodeGOPExit", "src\\mxlib", 0x0, kZero},
    {"mxTranscodeGOP", "src\\mxlib", 0x0, kZero},
    {"waitCommandSent", "src\\mxlib", 0x0, kZero},
    {"mxEncodeMpegOffline", "src\\mxlib", 0x0, kZero},
    {"mxEncodeMpegOfflineExit", "src\\mxlib", 0x0, kZero},
    {"mxEncodeMpegOfflineInit", "src\\mxlib", 0x0, kZero},
    {"mxDV2MpegOffline", "src\\mxlib", 0x0, kZero},
    {"mxDV2MpegOfflineExit", "src\\mxlib", 0x0, kZero},
    {"mxDV2MpegOfflineInit", "src\\mxlib", 0x0, kZero},
    {"mxEncodeDVOfflineInit", "src\\mxlib", 0x0, kZero},
    {"mxEncodeDVOfflineExit", "src\\mxlib", 0x0, kZero},
    {"mxEncodeDVOffline", "src\\mxlib", 0x0, kZero},
    {"mxDecodeMPEGInit", "src\\mxlib", 0x0, kZero},
    {"mxDecodeMPEGExit", "src\\mxlib", 0x0, kZero},
    {"mxDecodeMPEG", "src\\mxlib", 0x0, kZero},
    {"mxDecodeMPEGInit_DVD", "src\\mxlib", 0x0, kZero},
    {"mxDecodeMPEGExit_DVD", "src\\mxlib", 0x0, kZero},
    {"mxDecodeMPEG_DVD", "src\\mxlib", 0x0, kZero},
    {"mxUpScaleX_3t4", "src\\mxlib", 0x0, kZero},
    {"mxDecodeSoftInit", "src\\mxlib", 0x0, kNothing},
    {"mxDecodeSoftExit", "src\\mxlib", 0x0, kNothing},
    {"mxSetSoftDecode", "src\\mxlib", 0x0, kNothing},
    {"mxSetEncodeGOPStruct", "src\\mxlib", 0x0, kNothing},
    {"saveImageVersion", "src\\saveimage", 0x1540000, kZero},
    {"saveImageAsBMP", "src\\saveimage", 0x1540000, kMinusOne},
    {"mmxVersion", "src\\qnmmx", 0x0, kZero},
    {"mmxMemCopy", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxMemFill", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUYVtoYUYV", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUYVtoYUYVRect", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUYVtoUYVY", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxRGBAtoYUVA", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUVAtoRGBA", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUV8toYUYV", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxRectFillOvl", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxCopyMX2Overlay", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUV8toOvl", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUV8toOvlScaled", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUYVtoYUV8", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUVAtoOvl", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUVAtoOvlFrame", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUYVtoOvl", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUVAtoRGB565", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxRGB565toYUVA", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUVAtoARGB", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxRGBAtoRGB565", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUVAtoVGA", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUYVtoVGA", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUV8toVGA", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxScaleYUVAtoOvl", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxScaleYUVAtoVGA", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxScaleYUYVto1_2", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxScaleYUYVto2_3", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxGetAudioPeakLevel", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxBlend", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxMask", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUYVtoOvlPelko", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUYVtoOvlLucet", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUV8toOvlPelko", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUV8toOvlLucet", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUV8toOvlPelkoScaled", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUV8toOvlLucetScaled", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUVAtoOvlPelko", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUVAtoOvlLucet", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUVAtoOvlPelkoFrame", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUVAtoOvlLucetFrame", "src\\qnmmx", 0x0, kMinusOne},
    {"mmxYUV8toYUYVScaled", "src\\qnmmx", 0x0, kMinusOne},
    {"mainSettingsGetLong", "src\\source", 0x20000, kZero},
    {"svgaVersion", "src\\svgaselect", 0x1600000, kZero},
    {"svgaGetBaseAddress", "src\\svgaselect", 0x1600000, kZero},
    {"svgaGetMonitorData", "src\\svgaselect", 0x1600000, kZero},
    {"svgaRAMisSupported", "src\\svgaselect", 0x1600000, kZero},
    {"svgaGetRAMType", "src\\svgaselect", 0x1600000, kZero},
    {"svgaGetFrameCounter", "src\\svgaselect", 0x1600000, kZero},
    {"svgaGetNextModeID", "src\\svgaselect", 0x1600000, kZero},
    {"svgaGetCurrentMode", "src\\svgaselect", 0x1600000, kZero},
    {"svgaGetModeIDIndex", "src\\svgaselect", 0x1600000, kZero},
    {"svgaGetLineCounter", "src\\svgaselect", 0x1600000, kZero},
    {"svgaQueryHeadIdByLegacyIdx", "src\\svgaselect", 0x1600000, kZero},
    {"svgaGetHeadCurrentMode", "src\\svgaselect", 0x1600000, kZero},
    {"svgaInit", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaSetup", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaTest", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaColorTest", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaSetVideoMode", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaReadEDIData", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaWaitTOF", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaGetVGAAttr", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaGetModeIDSpecs", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaGetModeIDAttr", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaSetBootVGAMode", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaAutoRefresh", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaRefresh", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaWritePixelRect", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaGetVideoAttr", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaSetVideoAttr", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaSetLayerOffset", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaSetLayerScale", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaSetLayerSize", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaGetViewPortRect", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaSetScaleFunc", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaSetScaleFuncArea", "src\\svgaselect", 0x1600000, kMinusOne},
    {"svgaExit", "src\\svgaselect", 0x1600000, kNothing},
    {"svgaGetGeometry", "src\\svgaselect", 0x1600000, kNothing},
    {"svgaGetViewPort", "src\\svgaselect", 0x1600000, kNothing},
    {"svgaHalfbrite", "src\\svgaselect", 0x1600000, kNothing},
    {"svgaRegDump", "src\\svgaselect", 0x1600000, kNothing},
    {"svgaFreeMonitorData", "src\\svgaselect", 0x1600000, kNothing},
    {"svgaSetFrameCounter", "src\\svgaselect", 0x1600000, kNothing},
};

// For each row, in this order: the name is new, the symbol exists, the log is emptied, the
// function is called, and the one event is compared. Emptying the log just before the call
// matters, because the event count would otherwise include what earlier rows logged.
TEST(SubstituteTest, EverySubstituteAnswersAndLogsOnce) {
  // For each source, the positions in it that have logged so far. The sets are kept per source
  // because two different sources may well log from the same position.
  std::map<std::string, std::set<int>> linesOfSource;
  std::set<std::string> names;
  for (const Substitute& s : kSubstitutes) {
    SCOPED_TRACE(s.name);
    // insert reports false in its second member when the name is already present. A repeated row
    // is therefore reported under its own name, instead of showing up just as a wrong total at the
    // end.
    EXPECT_TRUE(names.insert(s.name).second) << "listed twice";
    // Looks the name up among the symbols of the program and the libraries loaded with it, in the
    // default search order. No declaration is needed, so the table can hold functions of any
    // signature. The function must end up in the dynamic symbol table, though: one that is linked
    // in but not exported is not found.
    void* symbol = dlsym(RTLD_DEFAULT, s.name);
    // Stops the whole test, not just this row, since calling a null pointer would crash. Rows
    // after a missing symbol go unchecked until that symbol is found.
    ASSERT_NE(symbol, nullptr) << "not exported";
    loggerCaptureClear();
    // Arguments of any kind are ignored.
    switch (s.answer) {
      case kZero:
        // The variadic pointer type lets one call carry an int, a double, a string and a null
        // pointer, whatever parameters the function declares. The mix shows that none of them
        // affects the answer: the result must be 0 even with a non-zero first argument.
        EXPECT_EQ(reinterpret_cast<int (*)(...)>(symbol)(1, 2.5, "x", nullptr), 0);
        break;
      case kMinusOne:
        // Passes 7 and a null pointer, neither of which resembles the expected -1, so a function
        // that merely echoed an argument would fail.
        EXPECT_EQ(reinterpret_cast<int (*)(...)>(symbol)(7, nullptr), -1);
        break;
      case kNothing:
        // There is no result to compare for these rows, so the event checked after the switch is
        // the only evidence that the call did its work.
        reinterpret_cast<void (*)(...)>(symbol)(3, 4);
        break;
      case kZeroDouble:
        // Needs a pointer type of its own: read through the int type, the double result would be
        // missed. l2e_getframesize is the one row that uses it.
        EXPECT_EQ(reinterpret_cast<double (*)(...)>(symbol)(5), 0.0);
        break;
    }
    // Takes the events as a vector of the test's own, so the checks below work on one fixed set of
    // events.
    std::vector<LogEvent> events = loggerCaptured();
    // An ASSERT, because the checks below read events[0], which does not exist if nothing was
    // logged. Two events fail as well: a substitute has to report itself exactly once per call.
    ASSERT_EQ(events.size(), 1u);
    // Substitutes log at level 3, which sets them apart from the level 4 warnings that the feature
    // and mixer tests count.
    EXPECT_EQ(events[0].level, 3);
    EXPECT_EQ(events[0].file, s.source);
    EXPECT_EQ(events[0].module, s.module);
    // The message is a single space, so the event tells which function was called through its
    // source and line fields, not through its text.
    EXPECT_EQ(events[0].text, " ");
    // Each substitute logs its own line.
    EXPECT_TRUE(linesOfSource[s.source].insert(events[0].line).second) << "line " << events[0].line;
  }
  // Counts distinct names, so it catches a row that was dropped by accident, which the loop itself
  // cannot notice. A row listed twice does not raise it, because the set keeps the name once.
  EXPECT_EQ(names.size(), 379u);
}

// mxGetFieldSize is no plain substitute: its answer depends on the feature state, so that state is
// set up first and released at the end. The standard is set both ways explicitly, which makes the
// test independent of the region that the real machine reports.
TEST(SubstituteTest, FieldSizeFollowsTheVideoStandard) {
  ASSERT_EQ(zxfeatureInit(), 0);
  loggerCaptureClear();
  ASSERT_EQ(zxfeatureSet(FEATURE_NTSC, 1), 0);
  // The result packs two numbers into 32 bits. The upper half is 0x02D0, or 720, under both
  // settings; the lower half is 0x00F0, or 240, with the key at 1, and 0x0120, or 288, with the
  // key at 0. A change of the key must show at the very next call, with no new zxfeatureInit in
  // between.
  EXPECT_EQ(mxGetFieldSize(), 0x02D000F0u);
  ASSERT_EQ(zxfeatureSet(FEATURE_NTSC, 0), 0);
  EXPECT_EQ(mxGetFieldSize(), 0x02D00120u);
  // Covers both set calls and both size queries: none of them may log, in contrast to the
  // functions in the table, which log on every call.
  EXPECT_TRUE(loggerCaptured().empty());
  // Gives back the reference taken at the start, so that a later test in the same process does not
  // inherit the video standard set here.
  zxfeatureExit();
}

// Follows two pixels through a conversion and back, then checks that refusals are handed through.
// Success returns 0 and refusal -1, and neither may leave an event in the log.
TEST(SubstituteTest, ConversionsArePassedOnWithoutLogging) {
  // Two pixels of packed 4:2:2: Y0 U Y1 V.
  const uint8_t yuyv[4] = {0x51, 0x5A, 0xA0, 0xF0};
  // One 32-bit value per pixel, zeroed so that a conversion which wrote nothing would fail the
  // comparisons below.
  uint32_t yuva[2] = {0, 0};
  loggerCaptureClear();
  // The arguments after the buffers are the source stride, the target stride, the width and the
  // height. Two pixels take 2 * 2 = 4 bytes in the packed form and 2 * 4 = 8 bytes in the other,
  // which gives the strides 4 and 8 for one row.
  EXPECT_EQ(mmxYUYVtoYUVA(yuyv, yuva, 4, 8, 2, 1), 0);
  // From the highest byte down the value holds Y, U, V and alpha: 0x51, 0x5A, 0xF0 and 0xFF. The
  // packed source has no alpha, so the conversion fills in 0xFF. The second pixel differs just in
  // its Y of 0xA0, because both pixels of a pair share one U and one V.
  EXPECT_EQ(yuva[0], 0x515AF0FFu);
  EXPECT_EQ(yuva[1], 0xA05AF0FFu);
  uint8_t back[4] = {0, 0, 0, 0};
  // The way back swaps the strides to 8 and 4. Both pixels carry the same U and V, so nothing is
  // lost when the two are merged into one pair, and the original four bytes must come back
  // exactly.
  EXPECT_EQ(mmxYUVAtoYUYV(yuva, back, 8, 4, 2, 1), 0);
  // The arrays are copied into vectors so that their contents are compared; a plain comparison of
  // the arrays would compare addresses.
  EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(yuyv, yuyv + 4));
  // The outside library's refusal comes back unchanged.
  EXPECT_EQ(mmxYUYVtoYUVA(yuyv, yuva, 4, 8, 3, 1), -1);
  // A null source is refused as well, although the strides and the size would suit a small
  // picture.
  EXPECT_EQ(mmxYUV420toYUVA(nullptr, yuva, 2, 8, 2, 2), -1);
  // The conversions that are passed on. None of them appears in the table of substitutes, because
  // their answers come from real work and they log nothing.
  const char* forwarded[] = {"mmxYUV420toYUVA", "mmxYUV420toYUYV", "mmxYUV8toYUVA", "mmxYUVAtoYUV420",
                             "mmxYUVAtoYUV8",   "mmxYUVAtoYUYV",   "mmxYUYVtoYUV420", "mmxYUYVtoYUVA"};
  for (const char* name : forwarded) {
    SCOPED_TRACE(name);
    // All eight share one signature: source, target, two strides, width and height. They can
    // therefore be called through a single pointer type, here a fully declared one instead of the
    // variadic type used for the substitutes.
    auto convert = reinterpret_cast<int (*)(const void*, void*, int32_t, int32_t, int32_t, int32_t)>(
        dlsym(RTLD_DEFAULT, name));
    ASSERT_NE(convert, nullptr);
    // A width and height of zero must be refused by each of them. This shows that every name leads
    // to a working call without preparing a picture in each format, and the small buffers from
    // above are enough because there is nothing to convert.
    EXPECT_EQ(convert(yuyv, yuva, 0, 0, 0, 0), -1);
  }
  // Checked once at the end, so it covers the successful conversions, the refusals and the loop
  // together. A function that had turned into a logging substitute would also return -1 in the
  // loop, and this check is what would expose it.
  EXPECT_TRUE(loggerCaptured().empty());
}

}  // namespace
