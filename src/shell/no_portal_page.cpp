/*
 * Holds a static HTML page explaining how to set a portal address, and turns it into a
 * self-contained data: URL.
 */
#include "shell/no_portal_page.h"

#include <QByteArray>

namespace tumoli::shell {
namespace {

// A raw string literal, so the page's quotes and newlines need no escaping; its bytes go into the
// URL as they are in the source.
constexpr char kPage[] = R"page(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>设置门户网站</title>
<style>
  body { font-family: "Noto Sans CJK SC", sans-serif; color: #1d2b3a; background: #f4f8fd;
         margin: 0; padding: 24px 32px; line-height: 1.6; }
  h1 { font-size: 20px; color: #1f63a8; margin: 0 0 12px; }
  li { margin: 6px 0; }
  code { background: #e3eef9; padding: 1px 5px; border-radius: 3px; }
</style>
</head>
<body>
<h1>还没有设置门户网站</h1>
<p>Tumoli 在这里显示手机资源门户网站（铃声、图片、游戏……）。
现在没有设置门户网站的地址，本机上也没有运行演示门户。</p>
<p>设置方法（任选一种）：</p>
<ol>
<li>菜单 → “选项设置” → “浏览器设置”，在“门户网站”里填上地址（例如
<code>portal.example.com</code> 或 <code>192.168.1.5:8080</code>），按“确定”。</li>
<li>退出 Tumoli 后，在数据文件夹（通常是 <code>~/.local/share/tumoli/</code>）的
<code>ParaFile/Config.ini</code> 里的 <code>[General]</code> 下写
<code>PortalHost=地址</code>，再启动 Tumoli。</li>
<li>启动前设置环境变量 <code>KEST_PORTAL=地址</code>，它优先于上面的设置。</li>
<li>只想试一试：安装软件包 <code>tumoli-demo</code>，运行 <code>tumoli-demo</code>，
它会启动本机的演示门户和演示手机。</li>
</ol>
</body>
</html>
)page";

} // namespace

QUrl NoPortalPage() {
    // Base64 keeps the page's non-ASCII text, spaces and # signs from breaking the URL; the
    // encoded text is pure ASCII, so fromLatin1 is enough.
    return QUrl("data:text/html;charset=utf-8;base64," +
                QString::fromLatin1(QByteArray(kPage).toBase64()));
}

} // namespace tumoli::shell
