#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

// printf-style log lines. A line carries its own prefix ("Class: method: text");
// it goes to Qt's debug output (category "default") as plain text and, once
// openLogFile succeeded, to the log file.
namespace LogPrint {

// Text from outside (names, addresses, command lines, server texts) as one
// line of the log: control characters (C0, DEL, C1) and the bidirectional
// controls become escapes ("\n", "\r", "\t", "\x1b", "\u202e"), so that
// no text forges a line of its own or turns what the line shows around.
std::string escapeControls(const char* text);
std::string escapeControls(const std::string& text);

namespace detail {
template <typename T>
struct HeldArg {
    T value;
    T get() const { return value; }
};
struct HeldText {
    std::string text;
    const char* get() const { return text.c_str(); }
};

template <typename T>
inline HeldArg<T> holdArg(T v)
{
    static_assert(std::is_arithmetic<T>::value || std::is_pointer<T>::value || std::is_enum<T>::value,
                  "LogPrint::format takes integers, floats, pointers and C strings");
    return HeldArg<T>{v};
}
// Every text argument may carry outside text.
inline HeldText holdArg(const std::string& s)
{
    return HeldText{escapeControls(s)};
}
inline HeldText holdArg(const char* s)
{
    return HeldText{s ? escapeControls(s) : std::string("(null)")};
}
inline HeldText holdArg(char* s)
{
    return holdArg(static_cast<const char*>(s));
}

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#endif
template <typename... Args>
inline int formatInto(char* buffer, size_t size, const char* fmt, Args... args)
{
    return std::snprintf(buffer, size, fmt, args...);
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

template <typename... Held>
std::string formatHeld(const char* fmt, const Held&... held);
} // namespace detail

constexpr const char* kFormatError = "LogPrint::format error - format error!";
constexpr const char* kSizeMismatch = "LogPrint::format error - size mismatch!";

// Formats into a 64-byte buffer first; a longer line is formatted a second time
// into a buffer of the measured size. Text arguments go in escaped
// (escapeControls).
template <typename... Args>
std::string format(const char* fmt, const Args&... args)
{
    return detail::formatHeld(fmt, detail::holdArg(args)...);
}

namespace detail {
template <typename... Held>
std::string formatHeld(const char* fmt, const Held&... held)
{
    std::string s(64, '\0');
    int n = formatInto(&s[0], s.size(), fmt, held.get()...);
    if (n < 0)
        return kFormatError;
    if (n < 64) {
        s.resize(size_t(n));
        return s;
    }
    s.assign(size_t(n) + 1, '\0');
    int m = formatInto(&s[0], s.size(), fmt, held.get()...);
    if (m != n)
        return kSizeMismatch;
    s.resize(size_t(n));
    return s;
}
} // namespace detail

void openLogFile(const std::string& path);
void writeToFile(const std::string& line);
bool isLogFileOpen();
void closeLogFile();

// Sends a finished line to the debug output and the log file. The line is
// never used as a format.
void write(const std::string& line);

// Drops every line from now on (or again writes them). For fuzz targets,
// whose inputs would otherwise produce millions of lines.
void setSilent(bool silent);
bool isSilent();

// The log-site convention: a plain literal as it stands, a format with
// arguments through format().
inline void log(const char* line)
{
    write(line);
}
inline void log(const std::string& line)
{
    write(line);
}
template <typename Arg, typename... Args>
void log(const char* fmt, const Arg& arg, const Args&... args)
{
    if (!isSilent())
        write(format(fmt, arg, args...));
}

} // namespace LogPrint

namespace LogPrint {
// "----- LOG FILE OPENED dd.MM.yyyy, hh:mm:ss ---- Orv <version> Build <build>" for
// the given time in milliseconds since 1970, in local time.
std::string bannerLine(int64_t timeMillis);
// Opens the log file and appends the banner line for the current time.
void openLogFileWithBanner(const std::string& path);
} // namespace LogPrint
