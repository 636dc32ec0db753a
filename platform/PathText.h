#pragma once
// Paths among the texts of the code page. A path is the file system's bytes (UTF-8 as a
// rule, any bytes but NUL in fact), never code-page text: the name of a folder "José"
// read as the code page names a folder "JosÃ©" that does not exist. So a path crosses
// into Qt and back as the file system's bytes, and only the texts of the code page
// (names, messages, records) are converted.
//
// A message is a text of the code page that may quote paths. QuotePath() keeps a path's
// bytes whole in it: a path with a byte outside ASCII is put between two marks (shift out
// and shift in), which survive every join, error report and field that carries the text
// on. Where the message leaves the program, each part is read as what it is: on the
// screen (MessageToQt) the path as the file system's text and the rest as the code page;
// in the log and on standard error (MessageBytes) the marks are dropped and the bytes kept
// as they are. A path of ASCII alone reads the same either way and gets no marks; a
// mark's control byte inside a path is escaped (data link escape), so it is kept too.
#include <QString>
#include <string>
#include <string_view>

namespace platform {

// The path as it may be joined into a message.
std::string QuotePath(std::string_view path);
// A text typed into a window (a user's name) as it may be joined into a message: its
// code-page bytes when the code page holds every letter, else the whole text between the
// marks, so that the screen shows the letters the code page lacks instead of "?".
std::string QuoteTyped(const QString& text);
// A message (or a window title) as the screen shows it.
QString MessageToQt(std::string_view message);
// A message as the log and standard error take it: the bytes of its texts and paths.
std::string MessageBytes(std::string_view message);

// A path handed to Qt (a dialog's folder or proposed name) and a path Qt hands back.
QString PathToQt(std::string_view path);
std::string PathFromQt(const QString& path);

}  // namespace platform
