#pragma once
// The usage counters of one run and the report that takes them to the portal
// when the program ends.

#include "service/http_get.h"

#include <cstdint>
#include <string>

namespace tumoli::service {

struct UsageCounters {
    int32_t UsbSuccessCount = 0;
    int32_t UsbFailCount = 0;
    int32_t BtSuccessCount = 0;
    int32_t BtFailCount = 0;
    int32_t BtTimeoutCount = 0;
    std::string LocalRadioAddress; // empty when the radio was never described
};

// Minutes of use, rounded to the nearest whole minute.
int64_t UseTimeMinutes(double seconds);

// "http://" + host + "/Core.php?control=KestDown&action=feedback&usbsucc=..."
// with the nine keys in their order; nothing is URL-encoded.
std::string UsageReportUrl(const std::string& portalHost, const UsageCounters& c,
                           int64_t useTimeMinutes);

// Up to three GET requests until the body is exactly "ok"; failures are
// swallowed. Returns the number of requests made.
int SendUsageReport(const std::string& url, const HttpGetter& get);

} // namespace tumoli::service
