/*
 * Builds the usage report's URL from the run's counters and sends it, retrying until the portal
 * answers "ok".
 */
#include "service/usage_report.h"

#include <cmath>

namespace tumoli::service {

int64_t UseTimeMinutes(double seconds) {
    // In the default rounding mode, nearbyint sends halves to the even number: 90 s gives 2
    // minutes, and 150 s also gives 2.
    return static_cast<int64_t>(std::nearbyint(seconds / 60.0));
}

std::string UsageReportUrl(const std::string& portalHost, const UsageCounters& c,
                           int64_t useTimeMinutes) {
    return "http://" + portalHost + "/Core.php?control=KestDown&action=feedback&usbsucc=" +
           std::to_string(c.UsbSuccessCount) + "&usbfail=" + std::to_string(c.UsbFailCount) +
           "&bthsucc=" + std::to_string(c.BtSuccessCount) +
           "&bthfail=" + std::to_string(c.BtFailCount) +
           "&bthtout=" + std::to_string(c.BtTimeoutCount) +
           "&usetime=" + std::to_string(useTimeMinutes) + "&bthaddr=" + c.LocalRadioAddress +
           "&resave1=&resave2=";
}

int SendUsageReport(const std::string& url, const HttpGetter& get) {
    int requests = 0;
    while (requests < 3) {
        ++requests;
        const auto body = get(url);
        // A body of "ok" on the second request ends the loop and returns 2, while three failures
        // return 3.
        if (body && *body == "ok") break;
    }
    return requests;
}

} // namespace tumoli::service
