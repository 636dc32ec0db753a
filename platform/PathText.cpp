#include "platform/PathText.h"

#include <QFile>

#include "platform/Cp1252.h"

namespace platform {
namespace {

constexpr char kPathStart = '\x0E';  // shift out
constexpr char kPathEnd = '\x0F';    // shift in
constexpr char kEscape = '\x10';     // data link escape: the next byte is the path's own

bool IsMark(char c) { return c == kPathStart || c == kPathEnd || c == kEscape; }

// Calls `text` for each run of code-page text and `path` for each quoted path (its own
// bytes), in order. A start mark without an end is code-page text.
template <typename Text, typename Path>
void ForEachPart(std::string_view message, Text text, Path path) {
    size_t from = 0;
    std::string quoted;
    for (size_t start = message.find(kPathStart); start != std::string_view::npos;
         start = message.find(kPathStart, start + 1)) {
        quoted.clear();
        size_t i = start + 1;
        for (; i < message.size() && message[i] != kPathEnd; ++i) {
            if (message[i] == kEscape && i + 1 < message.size()) ++i;
            quoted += message[i];
        }
        if (i >= message.size()) break;
        text(message.substr(from, start - from));
        path(std::string_view(quoted));
        from = i + 1;
        start = i;
    }
    text(message.substr(from));
}

}  // namespace

std::string QuotePath(std::string_view path) {
    bool plain = true;
    for (char c : path)
        if (static_cast<unsigned char>(c) >= 0x80 || IsMark(c)) plain = false;
    if (plain) return std::string(path);
    std::string quoted;
    quoted.reserve(path.size() + 2);
    quoted += kPathStart;
    for (char c : path) {
        if (IsMark(c)) quoted += kEscape;
        quoted += c;
    }
    quoted += kPathEnd;
    return quoted;
}

std::string QuoteTyped(const QString& text) {
    std::string bytes;
    if (ToCp1252Exact(text, bytes)) return bytes;
    // The screen reads a quoted part back with PathToQt, which undoes PathFromQt.
    return QuotePath(PathFromQt(text));
}

QString MessageToQt(std::string_view message) {
    QString shown;
    const auto text = [&](std::string_view t) { shown += FromCp1252(t); };
    const auto path = [&](std::string_view p) { shown += PathToQt(p); };
    ForEachPart(message, text, path);
    return shown;
}

std::string MessageBytes(std::string_view message) {
    std::string bytes;
    bytes.reserve(message.size());
    const auto keep = [&](std::string_view part) { bytes += part; };
    ForEachPart(message, keep, keep);
    return bytes;
}

QString PathToQt(std::string_view path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string PathFromQt(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace platform
