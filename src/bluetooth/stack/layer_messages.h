#pragma once
// The Bluetooth layer's window messages (the range 4024..4123) and the
// values their wParam carries. The completion codes a stack posts are the
// stack's own (stack_abi.h); the layer names them here once more only by
// reference, so each number is written in one place.

#include "bluetooth/stack/stack_abi.h"
#include "platform/win_types.h"

namespace tumoli::bluetooth {

// Discovery: a device found, the inquiry over.
inline constexpr platform::UINT BFM_DISCOVERY_NOTIFY = 4024;
inline constexpr platform::UINT BFM_DISCOVERY_COMPLETE = 4032;

// A PIN, passkey or confirmation asked of the authenticator's window.
inline constexpr platform::UINT BFM_PIN_REQUEST = 4026;
inline constexpr platform::WPARAM kPinRequestAsk = 7;
inline constexpr platform::WPARAM kPinRequestRefused = 8;
// As kPinRequestAsk, for the passkey the device shows.
inline constexpr platform::WPARAM kPasskeyRequestAsk = 9;
// As kPinRequestAsk, to confirm the six digits that bytes 0..15 bring
// (numeric comparison); the answer is those digits again, or nothing.
inline constexpr platform::WPARAM kConfirmRequestAsk = 10;

// The client's window: bytes arrived on the link, or the link closed.
inline constexpr platform::UINT BFM_CLIENT_NOTIFY = 4031;
inline constexpr platform::WPARAM kClientNotifyData = 13;
inline constexpr platform::WPARAM kClientNotifyClose = 14;

// The Toshiba stack's completions, each to the window of the wait that
// asked (wParam: the completion codes of stack_abi.h's toshiba namespace).
inline constexpr platform::UINT BFM_TOSHIBA_SDP_CONNECT = 4033;
inline constexpr platform::UINT BFM_TOSHIBA_INQUIRY = 4034;
inline constexpr platform::UINT BFM_TOSHIBA_SDP_SEARCH = 4035;
inline constexpr platform::UINT BFM_TOSHIBA_SDDB_REFRESH = 4036;
inline constexpr platform::UINT BFM_TOSHIBA_CONNECT = 4037;
// BFM_TOSHIBA_CONNECT's two codes: either ends the client's wait, which
// then looks at the connect's own outcome.
inline constexpr platform::WPARAM kToshibaConnectDone = abi::toshiba::kCommConnectDone;
inline constexpr platform::WPARAM kToshibaConnectDoneAlt = abi::toshiba::kCommConnectFailed;

} // namespace tumoli::bluetooth
