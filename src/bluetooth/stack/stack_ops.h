#pragma once
// The per-stack halves of loading, radio listing, device inquiry, service
// listing, PIN registration and pairing first. Each but Load runs with a
// StackUse held and only for a stack whose bit is set; Load and Release
// run while a reload has the stacks.

#include "bluetooth/stack/radios.h"
#include "bluetooth/stack/stack_set.h"

#include <functional>
#include <optional>
#include <string>

namespace tumoli::bluetooth {

class TBFAuthenticator;

// One stack's registration of the authenticator's PIN callback.
struct PinRegistration {
    // The stack's handle for it, where the stack gives one.
    void* Handle = nullptr;
    // Microsoft: the authentication agent switch's value before it was
    // turned off, put back when the registration ends.
    bool SavedAcceptIncoming = false;
};

// Asks the user for the PIN of the device being paired; empty: refused.
using AskPin = std::function<std::string()>;

// Fills a device's services (EnumServices with the inquiry's UseCache).
using ServicesFor = std::function<TBFBluetoothServices(const TBFBluetoothDevice&)>;

bool LoadBlueSoleil(StackLoading& loading);
void ReleaseBlueSoleil(TBFAPI& api);
void RegisterBlueSoleilPin(TBFAPI& api, TBFAuthenticator& auth, PinRegistration& registration);
void UnregisterBlueSoleilPin(TBFAPI& api, PinRegistration& registration);
void BlueSoleilRadios(TBFAPI& api, TBFBluetoothRadios& radios);
TBFBluetoothDevices BlueSoleilInquiry(TBFAPI& api, const TBFBluetoothRadio& radio, bool useCache,
                                      const ServicesFor& services);
TBFBluetoothServices BlueSoleilServices(TBFAPI& api, const std::string& address);

bool LoadWidComm(StackLoading& loading);
void ReleaseWidComm(TBFAPI& api);
// Bonds with the device unless it is bonded already; raises when the stack
// refuses the PIN the user gave.
void WidCommPairFirst(TBFAPI& api, const TBFAddress& address, const AskPin& askPin);
void WidCommRadios(TBFAPI& api, TBFBluetoothRadios& radios);
// Nothing when the inquiry fails.
std::optional<TBFBluetoothDevices> WidCommInquiry(TBFAPI& api, const TBFBluetoothRadio& radio,
                                                  bool useCache, const ServicesFor& services);
TBFBluetoothServices WidCommServices(TBFAPI& api, const std::string& address);

bool LoadToshiba(StackLoading& loading);
void ReleaseToshiba(TBFAPI& api);
// "KestBT" followed by the thread's identifier as 8 upper-case hexadecimal digits.
std::string ToshibaApplicationName();
void ToshibaRadios(TBFAPI& api, TBFBluetoothRadios& radios);
TBFBluetoothDevices ToshibaInquiry(TBFAPI& api, const TBFBluetoothRadio& radio, bool useCache,
                                   const ServicesFor& services);
TBFBluetoothServices ToshibaServices(TBFAPI& api, const std::string& address, bool useCache);

bool LoadMsBluetooth(StackLoading& loading);
void RegisterMsPin(TBFAPI& api, TBFAuthenticator& auth, PinRegistration& registration);
void UnregisterMsPin(TBFAPI& api, PinRegistration& registration);
void MsRadios(TBFAPI& api, TBFBluetoothRadios& radios);
TBFBluetoothDevices MsInquiry(TBFAPI& api, const TBFBluetoothRadio& radio, bool useCache,
                              const ServicesFor& services);
TBFBluetoothServices MsServices(TBFAPI& api, const std::string& address, bool useCache);

} // namespace tumoli::bluetooth
