#pragma once
// The per-stack halves of radio listing, device inquiry and service listing.
// Each runs with a StackUse held and only for a stack whose bit is set.

#include "bluetooth/stack/radios.h"
#include "bluetooth/stack/stack_set.h"

#include <functional>
#include <optional>
#include <string>

namespace tumoli::bluetooth {

// Fills a device's services (EnumServices with the inquiry's UseCache).
using ServicesFor = std::function<TBFBluetoothServices(const TBFBluetoothDevice&)>;

void BlueSoleilRadios(TBFAPI& api, TBFBluetoothRadios& radios);
TBFBluetoothDevices BlueSoleilInquiry(TBFAPI& api, const TBFBluetoothRadio& radio, bool useCache,
                                      const ServicesFor& services);
TBFBluetoothServices BlueSoleilServices(TBFAPI& api, const std::string& address);

void WidCommRadios(TBFAPI& api, TBFBluetoothRadios& radios);
// Nothing when the inquiry fails.
std::optional<TBFBluetoothDevices> WidCommInquiry(TBFAPI& api, const TBFBluetoothRadio& radio,
                                                  bool useCache, const ServicesFor& services);
TBFBluetoothServices WidCommServices(TBFAPI& api, const std::string& address);

void ToshibaRadios(TBFAPI& api, TBFBluetoothRadios& radios);
TBFBluetoothDevices ToshibaInquiry(TBFAPI& api, const TBFBluetoothRadio& radio, bool useCache,
                                   const ServicesFor& services);
TBFBluetoothServices ToshibaServices(TBFAPI& api, const std::string& address, bool useCache);

void MsRadios(TBFAPI& api, TBFBluetoothRadios& radios);
TBFBluetoothDevices MsInquiry(TBFAPI& api, const TBFBluetoothRadio& radio, bool useCache,
                              const ServicesFor& services);
TBFBluetoothServices MsServices(TBFAPI& api, const std::string& address, bool useCache);

} // namespace tumoli::bluetooth
