// Every message the program shows the user, in GBK, the words beside each.
// "%1", "%2" stand for what FillText puts in; '%' is never part of a two-byte
// GBK character, so the placeholders are found byte by byte.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tavrel {

// Commands: a file that cannot be saved or loaded is named, then why.
inline constexpr std::string_view MsgSaveFailed = "\xCE\xDE\xB7\xA8\xB1\xA3\xB4\xE6\xBD\xC5\xB1\xBE\xA3\xBA";  // 无法保存脚本：
inline constexpr std::string_view MsgLoadFailed = "\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xEB\xBD\xC5\xB1\xBE\xA3\xBA";  // 无法读入脚本：
inline constexpr std::string_view MsgFolderMissing = "\xCE\xC4\xBC\xFE\xBC\xD0\xB2\xBB\xB4\xE6\xD4\xDA";  // 文件夹不存在
inline constexpr std::string_view MsgFileMissing = "\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA";  // 文件不存在
inline constexpr std::string_view MsgNotRegular = "\xB2\xBB\xCA\xC7\xC6\xD5\xCD\xA8\xCE\xC4\xBC\xFE";  // 不是普通文件
inline constexpr std::string_view MsgTooLarge = "\xCE\xC4\xBC\xFE\xCC\xAB\xB4\xF3\xA3\xA8%1\xA3\xAC\xC9\xCF\xCF\xDE %2\xA3\xA9";  // 文件太大（%1，上限 %2）
inline constexpr std::string_view MsgReadOnly = "\xCE\xC4\xBC\xFE\xCA\xC7\xD6\xBB\xB6\xC1\xB5\xC4";  // 文件是只读的
inline constexpr std::string_view MsgFolderReadOnly = "\xCE\xC4\xBC\xFE\xBC\xD0\xB2\xBB\xBF\xC9\xD0\xB4";  // 文件夹不可写
inline constexpr std::string_view MsgNoAccess = "\xC3\xBB\xD3\xD0\xC8\xA8\xCF\xDE";  // 没有权限
inline constexpr std::string_view MsgNoSpace = "\xB4\xC5\xC5\xCC\xBF\xD5\xBC\xE4\xB2\xBB\xD7\xE3";  // 磁盘空间不足
inline constexpr std::string_view MsgInUse = "\xCE\xC4\xBC\xFE\xD5\xFD\xB1\xBB\xC6\xE4\xCB\xFB\xB3\xCC\xD0\xF2\xCA\xB9\xD3\xC3";  // 文件正被其他程序使用
inline constexpr std::string_view MsgNameTooLong = "\xCE\xC4\xBC\xFE\xC3\xFB\xCC\xAB\xB3\xA4";  // 文件名太长
inline constexpr std::string_view MsgNoMemory = "\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3";  // 内存不足
inline constexpr std::string_view MsgWriteFailed = "\xD0\xB4\xC8\xEB\xB3\xF6\xB4\xED";  // 写入出错
inline constexpr std::string_view MsgReadFailed = "\xB6\xC1\xC8\xA1\xB3\xF6\xB4\xED";  // 读取出错

// The file dialog.
inline constexpr std::string_view MsgOpenTitle = "\xB4\xF2\xBF\xAA";  // 打开
inline constexpr std::string_view MsgSaveTitle = "\xC1\xED\xB4\xE6\xCE\xAA";  // 另存为
inline constexpr std::string_view MsgReplaceTitle = "\xC8\xB7\xC8\xCF\xC1\xED\xB4\xE6\xCE\xAA - %1";  // 确认另存为 - %1
inline constexpr std::string_view MsgReplaceQuestion = "%1 \xD2\xD1\xB4\xE6\xD4\xDA\xA1\xA3\x0D\x0A\xD2\xAA\xCC\xE6\xBB\xBB\xCB\xFC\xC2\xF0\xA3\xBF";  // %1 已存在。\r\n要替换它吗？
inline constexpr std::string_view MsgFileNotFound = "\xD5\xD2\xB2\xBB\xB5\xBD\xCE\xC4\xBC\xFE\xA3\xBA%1";  // 找不到文件：%1
inline constexpr std::string_view MsgPathTooLong = "\xC2\xB7\xBE\xB6\xCC\xAB\xB3\xA4\xA3\xAC\xC7\xEB\xD1\xA1\xD4\xF1\xBD\xCF\xB6\xCC\xB5\xC4\xC2\xB7\xBE\xB6";  // 路径太长，请选择较短的路径

// Pasting.
inline constexpr std::string_view MsgPasteTooLarge = "\xD5\xB3\xCC\xF9\xB5\xC4\xC4\xDA\xC8\xDD\xCC\xAB\xB4\xF3\xA3\xAC\xCE\xB4\xD5\xB3\xCC\xF9";  // 粘贴的内容太大，未粘贴

// Playback: said once per player when the system keeps its clicks from their target.
inline constexpr std::string_view MsgClickBlocked = "\xB5\xE3\xBB\xF7\xB1\xBB Windows \xD7\xE8\xD6\xB9\xA3\xAC\xCE\xB4\xC4\xDC\xCB\xCD\xB4\xEF\xC4\xBF\xB1\xEA\xB4\xB0\xBF\xDA\xA3\xBA\x0D\x0A\xC4\xBF\xB1\xEA\xB3\xCC\xD0\xF2\xD2\xD4\xB9\xDC\xC0\xED\xD4\xB1\xC9\xED\xB7\xDD\xD4\xCB\xD0\xD0\xA1\xA3\x0D\x0A\xC7\xEB\xD2\xD4\xB9\xDC\xC0\xED\xD4\xB1\xC9\xED\xB7\xDD\xD4\xCB\xD0\xD0 Tavrel\xA3\xAC\xB2\xC5\xC4\xDC\xB5\xE3\xBB\xF7\xC4\xC7\xC0\xEF\xA1\xA3\x0D\x0A\xBB\xD8\xB7\xC5\xC8\xD4\xD4\xDA\xBC\xCC\xD0\xF8\xA3\xAC\xB0\xB4 F10 \xCD\xA3\xD6\xB9\xA1\xA3";  // 点击被 Windows 阻止，未能送达目标窗口：\r\n目标程序以管理员身份运行。\r\n请以管理员身份运行 Tavrel，才能点击那里。\r\n回放仍在继续，按 F10 停止。

// Failures outside any command, reported by the backend.
inline constexpr std::string_view MsgWindowFailed = "\xCE\xDE\xB7\xA8\xB4\xB4\xBD\xA8\xD6\xF7\xB4\xB0\xBF\xDA";  // 无法创建主窗口
inline constexpr std::string_view MsgNoDisplay = "\xCE\xDE\xB7\xA8\xC1\xAC\xBD\xD3 X \xCF\xD4\xCA\xBE\xA3\xA8" "DISPLAY=%1\xA3\xA9";  // 无法连接 X 显示（DISPLAY=%1）
inline constexpr std::string_view MsgWaylandSession = "\xD5\xE2\xCA\xC7 Wayland \xBB\xE1\xBB\xB0\xA3\xAC\xC8\xC8\xBC\xFC\xBA\xCD\xB5\xE3\xBB\xF7\xD6\xBB\xB6\xD4 X11 \xB3\xCC\xD0\xF2\xA3\xA8XWayland\xA3\xA9\xD3\xD0\xD0\xA7";  // 这是 Wayland 会话，热键和点击只对 X11 程序（XWayland）有效
inline constexpr std::string_view MsgXErrorIgnored = "X \xB4\xED\xCE\xF3\xD2\xD1\xBA\xF6\xC2\xD4\xA3\xBA%1\xA3\xA8\xC7\xEB\xC7\xF3 %2\xA3\xA9";  // X 错误已忽略：%1（请求 %2）
inline constexpr std::string_view MsgXConnectionLost = "\xD3\xEB X \xCF\xD4\xCA\xBE\xB5\xC4\xC1\xAC\xBD\xD3\xD2\xD1\xB6\xCF\xBF\xAA\xA3\xAC\xB3\xCC\xD0\xF2\xBD\xE1\xCA\xF8";  // 与 X 显示的连接已断开，程序结束

// The message with "%1", "%2", ... replaced by the values in order. Any thread.
inline std::string FillText(std::string_view message, std::initializer_list<std::string_view> values) {
    std::string out;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const std::size_t n = i + 1 < message.size() ? static_cast<std::size_t>(message[i + 1] - '1') : values.size();
        if (message[i] == '%' && n < values.size()) {
            out += values.begin()[n];
            ++i;
        } else {
            out += message[i];
        }
    }
    return out;
}

}  // namespace tavrel
