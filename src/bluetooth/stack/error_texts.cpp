/*
 * Turns numeric error codes from two stack libraries into message text and throws BFError on
 * failure. The BlueSoleil codes index a 12-entry array directly. The Toshiba codes use an 89-entry
 * array for -1000 through -1088, then a linear search of a list of other code and text pairs. Each
 * Check function keeps the success rule of its stack: exactly 1 for BlueSoleil, and any
 * non-negative value for Toshiba.
 */
#include "bluetooth/stack/error_texts.h"

#include "bluetooth/stack/bf_types.h"

#include <array>
#include <utility>

namespace tumoli::bluetooth {
namespace {

// Indexed by the code itself, so index 1, the success text, is the code that CheckBlueSoleilResult
// accepts.
const char* const kBlueSoleilTexts[12] = {
    "General failure.",
    "General success.",
    "System Error.",
    "Bluetooth Not Ready.",
    "BlueSoleil is already paired with the device.",
    "Authentication failed.",
    "Bluetooth is busy with browsing services or connecting to a device.",
    "The connection to the service is already established.",
    "The connection does not exist or is released.",
    "Parameter Error.",
    "Service does not Exists.",
    "Device does not Exists.",
};

// Texts from -1000 downwards to -1088.
const char* const kToshiba1000[89] = {
    "SDP transaction failure(excpt TOSBTAPI_ERROR_SDPTRANS_xxxx)",
    "Inquiry failure",
    "Get RemoteName Management failure",
    "N:It is unjust that the TosBtSDP function from TosBtAPI specifies a number",
    "Can't assign ServerChannelNumber in BtCreateCOMM()",
    "BtCreateCOMM()/BtCreateCOMMEx() failure",
    "BtDestroyCOMM() failure",
    "BtConnectCOMM() failure",
    "BtDisconnectCOMM() failure",
    "BtSetPowerSwitch()/BtGetPowerSwitch() failure",
    "Can't assign PSM in BtBeginLANEServer()",
    "BtBeginLANEServer() failure",
    "BtConnectLANE() failure",
    "BtGetxxxxMode() etc. failure",
    "BtDisconnectSDP() failure",
    "BtNotifyCOMM() failure",
    "BtEndLANEServer() failure",
    "BtDisconnectLANE() failure",
    "BtNotifyLANE() failure",
    "BtSetxxxxMode() etc. failure",
    "BtRefreshSDDB() failure",
    "BtGetCOMMInfoList() failure",
    "BtGetCOMMCreatorName() failure",
    "BtGetLANEInfoList() failure",
    "BtGetLANECreatorName() failure",
    "BtGetConnectedDeviceList() failure",
    "BtGetCIDList() failure",
    "BtGetConnectionHandle() failure",
    "BtGetLANEMaxConnections() failure",
    "BtRoleDiscovery() failure",
    "BtSwitchRole() failure",
    "BtSetRoleState() failure",
    "BtGetRoleState() failure",
    "Wrong AttributeLists Response Received",
    "BtOpenDrivers() failure",
    "BtConnect() failure",
    "BtConnect() failure - PSM Error",
    "BtConnect() failure - Security block",
    "BtConnect() failure - Connectiontimeout",
    "BtDisconnect() failure",
    "BtDisconnect() failure - timeout",
    "BtListen() failure",
    "BtCancelListen() failure",
    "BtAccept() failure",
    "BtReject() failure",
    "BtNotify() failure",
    "BtCancelNotify() failure",
    "BtConfigRequest() failure",
    "BtConfigRequest(), BtConfigResponse() failure - unacceptable parameter",
    "BtConfigRequest(), BtConfigResponse() failure - Reject with no reason",
    "BtConfigRequest(), BtConfigResponse() failure - unknown option",
    "BtConfigRequest() failure - timeout",
    "BtConfigResponse() failure",
    "BtSendData() failure",
    "BtSendData() failure - flush timeout",
    "BtSendData() failure - link loss",
    "BtRecvData() failure",
    "BtSetAutoConnectCOMMInfo() failure",
    "BtGetAutoConnectCOMMInfoList() failure",
    "BtSetAutoConnectCOMMState() failure",
    "BtAddHIDDevice() failure",
    "BtRemoveHIDDevice() failure",
    "BtConnectHID() failure",
    "BtDisconnectHID() failure",
    "BtGetHIDInfoList() failure",
    "BtConfigRequest(), BtConfigResponse() failure - invalid CID",
    "BtPANListen() failure",
    "BtConnectPAN() failure",
    "BtDisconnectPAN() failure",
    "BtNotifyPAN() failure",
    "BtGetPANInfoList() failure",
    "BtPANSwitchRole() failure",
    "plugin HID-Driver failure at BtConnectHID() process",
    "BtChangeHIDSettings() failure",
    "BtPANRecvData() failure",
    "BtGetPSMList() failure",
    "BtAnalyzeDIAttibuteLists() failure",
    "BtGetHCRPInfoList() failure",
    "BtBWCAuth() failure",
    "BtCanHIDHostSupport() failure",
    "BtSetLinkSupervisionTimeout() failure",
    "BtGetLinkSupervisionTimeout() failure",
    "BtSetPeriodicInquiryMode() failure",
    "BtGetPeriodicInquiryMode() failure",
    "BtGetLastInquiry() failure",
    "BtGetLinkQuality() failure",
    "BtGetRSSI() failure",
    "BtSetDevicePropertyParam() failure",
    "BtGetDevicePropertyParam() failure",
};

// This list is unordered and searched linearly; the first pair whose code matches wins. Codes in
// neither table, such as -5 or -8, have no text.
const std::pair<int32_t, const char*> kToshibaOthers[] = {
    {-3000, "TosBtMng.exe not running"},
    {-3001, "The creating of a window for the message reception from TosBtSDP.exe failure"},
    {-3002, "AttributeList(s) analyze failure"},
    {-3003, "Application Window disable"},
    {-3004, "TosBtMng.exe not ready"},
    {-3005, "can not execute TosBtMng.exe"},
    {-2000, "N:SDP-DB file open failure"},
    {-2001, "N:SDP-DB file close failure"},
    {-2002, "Data read from SDP-DB file failure"},
    {-2003, "Data write to SDP-DB file failure"},
    {-2004, "N:Get file size management form SDP-DB file failure"},
    {-2005, "N:Opened file is not SDP-DB file or it can't support(with old version)"},
    {-2006, "Invalied specify service record handle"},
    {-2007, "Invalied specify search pattern data"},
    {-2008, "Invalied service record data into SDP-DB(possibility to be broken)"},
    {-2009, "Invalied specify attribute list data"},
    {-2010, "Invalied specify attribute ID list data"},
    {-2011, "SDP-DB can not maintenance"},
    {-2012, "N:Registry access error"},
    {-1994, "SDP-Transaction failure(ErrCode=6:Insufficient Resource to satisfy Request)"},
    {-1995, "SDP-Transaction failure(ErrCode=5:Invalid Continuation State)"},
    {-1996, "SDP-Transaction failure(ErrCode=4:Invalid PDU Size)"},
    {-1997, "SDP-Transaction failure(ErrCode=3:Invalid request syntax)"},
    {-1998, "SDP-Transaction failure(ErrCode=2:Invalid Service Record Handle)"},
    {-1999, "SDP-Transaction failure(ErrCode=1:Invalid/unsupport SDP version)"},
    {-1, "The other error (The un-supported feature and so on)"},
    {-2, "Invalid handle of device driver"},
    {-3, "N:DeviceIoCtrl failure(Driver called error)"},
    {-4, "Memory allocate/resize failure"},
    {-7, "Connection failure"},
    {-9, "Parameter is wrong value"},
    {-10, "N:Pending(for NonBroking Management)"},
    {-11, "N:Invalid data received"},
};
// Pins the combined entry count of both tables at compile time. Adding or removing an entry in
// either table breaks the build until this total is updated.
static_assert(std::size(kToshiba1000) + std::size(kToshibaOthers) == 122);

} // namespace

std::string BlueSoleilErrorText(uint32_t code) {
    // Codes 0 through 11 read the array. Anything larger, such as 12, falls through to the generic
    // text with the number appended.
    if (code < std::size(kBlueSoleilTexts)) return kBlueSoleilTexts[code];
    return "BlueSoleil error " + std::to_string(code) + ".";
}

void CheckBlueSoleilResult(uint32_t code) {
    // Every code other than 1 throws, including 0, whose array text is the general failure
    // message.
    if (code != 1) throw BFError(BlueSoleilErrorText(code));
}

std::optional<std::string> ToshibaErrorText(int32_t code) {
    // -1000 maps to index 0 and -1088 to index 88. For example, -1005 gives index 5,
    // "BtCreateCOMM()/BtCreateCOMMEx() failure".
    if (code <= -1000 && code >= -1088) return kToshiba1000[-1000 - code];
    for (const auto& [c, text] : kToshibaOthers)
        if (c == code) return text;
    return std::nullopt;
}

void CheckToshibaResult(int32_t code) {
    // Zero and positive codes count as success and return without throwing.
    if (code >= 0) return;
    std::string message = "TOSHIBA ERROR: " + std::to_string(code);
    // An unknown code still throws, but the message carries only the prefix and the number. A
    // known one, such as -4, adds a CR LF and then "Memory allocate/resize failure".
    if (const auto text = ToshibaErrorText(code)) message += "\r\n" + *text;
    throw BFError(message);
}

} // namespace tumoli::bluetooth
