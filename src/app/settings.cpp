#include "app/settings.h"

#include "platform/ini_file.h"

#include <limits>

namespace tumoli::app {

std::vector<std::string> SplitDownloadPaths(std::string_view value) {
    std::vector<std::string> folders;
    size_t start = 0;
    for (size_t bar = value.find('|'); bar != std::string_view::npos;
         bar = value.find('|', start)) {
        folders.emplace_back(value.substr(start, bar - start));
        start = bar + 1;
    }
    return folders;
}

std::string JoinDownloadPaths(const std::vector<std::string>& folders) {
    std::string value;
    for (const auto& f : folders) {
        value += f;
        value += '|';
    }
    return value;
}

bool LoadSettings(const std::string& path, Settings& s) {
    platform::IniFile ini(path);
    if (!ini.Load()) return false;
    s.AutoUpdate = ini.ReadBool("General", "AutoUpdate", false);
    s.OfferedVersion = ini.ReadString("General", "OfferedVersion", "");
    s.PortalHost = ini.ReadString("General", "PortalHost", "");
    s.Devlock = ini.ReadBool("Bluetooth", "Devlock", false);
    s.DevlockAddress = ini.ReadString("Bluetooth", "DevlockAddress", "");
    s.AutoScan = ini.ReadBool("Bluetooth", "AutoScan", false);
    s.AutoScanSec = ini.ReadInteger("Bluetooth", "AutoScanSec", 0);
    s.DevPINCode = ini.ReadString("Bluetooth", "DevPINCode", "");
    s.DefaultAgent = ini.ReadBool("Bluetooth", "DefaultAgent", false);
    s.DefaultDownPath = ini.ReadString("Download", "DefaultDownPath", "");
    s.DownloadPaths = ini.ReadString("Download", "DownloadPaths", "");
    s.DefaultDownFlag = ini.ReadBool("Download", "DefaultDownFlag", false);
    s.DefaultTextType = ini.ReadBool("Download", "DefaultTextType", false);
    // Read back, or "确定" on the options window would turn a start the user
    // switched off on again; a missing key keeps the value in memory.
    s.AutoStart = ini.ReadBool("SystemSet", "AutoStart", s.AutoStart);
    return true;
}

void ApplySettings(Settings& s, const std::string& appDir, MainWindowPort& port) {
    port.SetChecked(port::WindowControl::LockPhoneBox, s.Devlock);
    if (s.Devlock) {
        port.SetCaption(port::WindowControl::LockPhoneBox, "解锁手机");
        port.SetCaption(port::WindowControl::LockedPhoneKey, s.DevlockAddress);
        port.SetVisible(port::WindowControl::LockedPhoneKey, true);
        port.SetEnabled(port::WindowControl::LockPhoneBox, true);
    }
    if (s.DefaultDownPath.empty()) s.DefaultDownPath = appDir + "downloads/";
    if (s.AutoScan) {
        if (s.AutoScanSec < 5) s.AutoScanSec = 5;
        StartAutoScanTimer(s, port);
    }
}

bool StartAutoScanTimer(Settings& s, MainWindowPort& port) {
    // A period too long for a timer counts as a timer that could not be set,
    // rather than wrapping round to some short period.
    const int64_t interval = static_cast<int64_t>(s.AutoScanSec) * 60000;
    if (interval > 0 && interval <= std::numeric_limits<int32_t>::max() &&
        port.SetTimer(port::WindowTimer::AutoScan, static_cast<uint32_t>(interval), true))
        return true;
    s.AutoScan = false;
    s.AutoScanSec = 30;
    return false;
}

bool SaveSettings(const std::string& path, const Settings& s,
                  const std::vector<std::string>& downloadFolders) {
    platform::IniFile ini(path);
    // An existing file we cannot read is not replaced: the keys put into it
    // by hand would be lost.
    if (!ini.Load()) return false;
    ini.WriteBool("General", "AutoUpdate", s.AutoUpdate);
    ini.WriteString("General", "OfferedVersion", s.OfferedVersion);
    ini.WriteString("General", "PortalHost", s.PortalHost);
    ini.WriteBool("Bluetooth", "Devlock", s.Devlock);
    ini.WriteString("Bluetooth", "DevlockAddress", s.DevlockAddress);
    ini.WriteBool("Bluetooth", "AutoScan", s.AutoScan);
    ini.WriteInteger("Bluetooth", "AutoScanSec", s.AutoScanSec);
    ini.WriteString("Bluetooth", "DevPINCode", s.DevPINCode);
    ini.WriteBool("Bluetooth", "DefaultAgent", s.DefaultAgent);
    ini.WriteString("Download", "DefaultDownPath", s.DefaultDownPath);
    ini.WriteString("Download", "DownloadPaths", JoinDownloadPaths(downloadFolders));
    ini.WriteBool("Download", "DefaultDownFlag", s.DefaultDownFlag);
    ini.WriteBool("Download", "DefaultTextType", s.DefaultTextType);
    ini.WriteBool("SystemSet", "AutoStart", s.AutoStart);
    ini.WriteInteger("SystemSet", "SkinType", s.SkinType);
    return ini.Save();
}

} // namespace tumoli::app
