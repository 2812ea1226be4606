// The program's texts in Simplified Chinese, for Chinese locales.
#include "base/texts.h"

namespace verdalo::base {

namespace {

constexpr TextRow kZh[] = {
    {Text::kBannerStarted, "Verdalo 已启动"},
    {Text::kBannerLocal, "电脑控制页: {1}"},
    {Text::kBannerRemote, "公网远程（跨网络）: {1}"},
    {Text::kBannerLan, "局域网配对: {1}"},
    {Text::kBannerRemoteTip, "需要跨网络？打开电脑控制页点「开启公网远程」"},
    {Text::kBannerKeepOpen, "提示：保持本窗口开启，关闭窗口即退出"},
    {Text::kFarewell, "已退出。"},
    {Text::kUsageRemote, "启动即开启公网远程模式（跨网络控制）"},
    {Text::kUsageRelay, "自定义中继服务器地址，如 ws://服务器IP:端口（该服务器需同时托管手机页）"},
    {Text::kFlagBadSyntax, "参数格式错误: {1}"},
    {Text::kFlagUndefined, "未定义的参数: -{1}"},
    {Text::kFlagBadBool, "参数 -{2} 的布尔值 {1} 无效"},
    {Text::kFlagNeedsArg, "参数 -{1} 需要一个值"},
    {Text::kFlagBadValue, "参数 -{2} 的值 {1} 无效"},
    {Text::kFatalEmbedded, "读取内置资源失败: {1}"},
    {Text::kFatalStart, "启动失败: {1}"},
    {Text::kPressAnyKey, "按任意键关闭窗口。"},
    {Text::kConsoleRefused, "控制台拒绝了 Unicode 输出 (WriteConsoleW 错误 {1})，改为输出 UTF-8 文本"},
    {Text::kRandomUnavailable, "安全随机数不可用 (BCryptGenRandom {1})"},
    {Text::kLanNote, "局域网地址: {1}"},
    {Text::kLanNoAdapters, "系统没有列出任何网络适配器"},
    {Text::kLanListFailed, "无法列出网络适配器 (GetAdaptersAddresses: {1})"},
    {Text::kRelayDialFailed, "中继连接失败: {1}"},
    {Text::kRelayProxyNote, "中继代理: {1}"},
    {Text::kRelayNoDefault,
     "中继服务器: 没有内置可用的默认中继地址；请用 -relay 指定你自己运行或别人提供给你的中继服务器地址"},
    {Text::kRelayReservedDefault,
     "中继服务器: 内置的默认中继地址 {1} 是保留地址，无法连接；请用 -relay 指定你自己运行或别人提供给你的中继服务器地址"},
};

}  // namespace

/// The Chinese table.
std::span<const TextRow> textTableZh() { return kZh; }

}  // namespace verdalo::base
