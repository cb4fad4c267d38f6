/*
 * Picks a language from a locale name or the environment and builds the engine's status texts in
 * it. LanguageIdFromLocale turns a locale into one of four identifiers, ColumnOf turns an
 * identifier into one of three table columns, and MessageText walks the chosen pattern, putting
 * the matching argument in place of each marker byte.
 */
#include "download/engine/message_texts.h"

#include <cstdlib>

namespace tumoli::download {

int LanguageIdFromLocale(std::string_view locale) {
    // The codeset and modifier are dropped before comparing, so "zh_TW.Big5" gives 1028 and
    // "zh_Hans_CN" gives 2052; the comparisons are exact, so a locale such as "zh_MO" falls
    // through to English.
    const std::string_view lang = locale.substr(0, locale.find_first_of(".@"));
    if (lang == "zh_TW") return kLangTraditionalChinese;
    if (lang == "zh_HK") return kLangHongKong;
    if (lang == "zh_CN" || lang == "zh_SG" || lang == "zh" || lang == "zh_Hans" ||
        lang.substr(0, 8) == "zh_Hans_")
        return kLangSimplifiedChinese;
    return kLangEnglish;
}

int SystemDefaultLanguageId() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // An empty variable is passed over like an unset one, in the order of precedence POSIX
        // gives these three.
        if (const char* v = std::getenv(name); v && *v) return LanguageIdFromLocale(v);
    }
    return kLangEnglish;
}

namespace {

enum Column { Simplified, Traditional, English };

Column ColumnOf(int language) {
    if (language == kLangSimplifiedChinese) return Simplified;
    // Hong Kong shares the traditional column; any identifier not named here, not only 1033, gets
    // English.
    if (language == kLangTraditionalChinese || language == kLangHongKong) return Traditional;
    return English;
}

// Each text as pieces; "\x01" stands for P, "\x02" for S, "\x03" for A and
// "\x04" for E.
const char* Pattern(Text row, Column c) {
    static const char* const table[][3] = {
        {"正在解析代理服务器 \x01 IP地址...", "正在解析代理服務器 \x01 IP地址...",
         "Resolving proxy server IP..."},
        {"解析代理服务器 \x01 IP地址失败！", "解析代理服務器 \x01 IP地址失敗！",
         "Resolve proxy server IP failed!"},
        {"代理服务器 \x01 IP地址: \x03", "代理服務器 \x01 IP地址: \x03", "Resolved \x01 IP:\x03"},
        {"正在解析服务器 \x02 IP地址...", "正在解析服務器 \x02 IP地址...", "Resolving \x02 IP..."},
        {"解析服务器 \x02 IP地址失败！", "解析服務器 \x02 IP地址失敗！", "Resolve \x02 IP failed!"},
        {"服务器 \x02 IP地址: \x03", "服務器 \x02 IP地址: \x03", "Resolved \x02 IP:\x03"},
        {"正在创建套接字...", "正在創建套接字...", "Creating socket..."},
        {"创建套接字失败！", "創建套接字失敗！", "Create socket failed!"},
        {"异步选择模型失败！", "異步選擇模型失敗！", "WsAAsyncSelect failed!"},
        {"正在连接服务器 \x02 ...", "正在連接服務器 \x02 ...", "Connecting to\x02 ..."},
        {"连接服务器 \x02 失败！", "連接服務器 \x02 失敗！", "Connection to\x02 failed!"},
        {"连接服务器 \x02 失败：\x04", "連接服務器 \x02 失敗：\x04",
         "Connection to\x02 failed:\x04"},
        {"接受服务器的连接失败：\x04", "接受服務器的連接失敗：\x04", "Accept to\x02 failed:\x04"},
        {"文件写入失败！", "文件寫入失敗！", "Write to file failed!"},
        {"开始接收数据", "開始接收數據", "Downloading..."},
        {"无效的URL！", "無效的URL！", "Invalid URL!"},
        {"成功登陆", "成功登陸", "User logged in."},
        {"FTP服务器不支持断点续传", "FTP服務器不支持斷點續傳",
         "This site can't resume broken downloads!"},
        {"该站点不支持断点续传", "該站點不支持斷點續傳",
         "This site can't resume broken downloads!"},
        {"该站点支持断点续传", "該站點支持斷點續傳", "This site can resume broken downloads."},
        {"超时！", "超時！", "Time out!"},
        {"重定向次数过多！", "重定向次數過多！", "Too many redirects!"},
        {"与服务器 \x02 的连接在文件完成前断开！", "與服務器 \x02 的連接在文件完成前斷開！",
         "Connection to \x02 closed before the file was complete!"},
        {"正在与服务器 \x02 建立安全连接...", "正在與服務器 \x02 建立安全連接...",
         "Establishing a secure connection to \x02 ..."},
        {"安全连接已建立：\x04", "安全連接已建立：\x04", "Secure connection established: \x04"},
        {"与服务器 \x02 建立安全连接失败：\x04", "與服務器 \x02 建立安全連接失敗：\x04",
         "Secure connection to \x02 failed: \x04"},
        {"服务器 \x02 的证书不受信任：\x04", "服務器 \x02 的證書不受信任：\x04",
         "The certificate of \x02 is not trusted: \x04"},
        {"服务器 \x02 的证书属于其他主机！", "服務器 \x02 的證書屬於其他主機！",
         "The certificate of \x02 is for another host!"},
        {"服务器 \x02 的证书已过期或尚未生效！", "服務器 \x02 的證書已過期或尚未生效！",
         "The certificate of \x02 has expired or is not yet valid!"},
        {"服务器返回的数据与已下载的部分不符，重新下载！",
         "服務器返回的數據與已下載的部分不符，重新下載！",
         "The server's part does not fit the file on disk: starting again!"},
    };
    // The enum starts at 1, so row N sits at index N-1: rows must stay in the enum's order, one
    // per value, and `row` must be one of the enum's named values.
    return table[static_cast<int>(row) - 1][c];
}

} // namespace

std::string MessageText(int language, Text row, const TextArgs& args) {
    std::string out;
    // Marker bytes 1 to 4 never occur inside a multi-byte UTF-8 character, so the Chinese patterns
    // are copied byte by byte intact. An argument left at its default adds nothing; ServerResolved
    // in English with s "srv" and a "addr" gives "Resolved srv IP:addr".
    for (const char* p = Pattern(row, ColumnOf(language)); *p; ++p) {
        switch (*p) {
        case '\x01':
            out += args.p;
            break;
        case '\x02':
            out += args.s;
            break;
        case '\x03':
            out += args.a;
            break;
        case '\x04':
            out += args.e;
            break;
        default:
            out += *p;
        }
    }
    return out;
}

} // namespace tumoli::download
