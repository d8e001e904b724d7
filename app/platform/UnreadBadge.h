#pragma once

#include <QImage>
#include <QString>

// The unread-count badge. Linux has no overlay on a taskbar button, so the
// badge is drawn onto the tray icon's picture instead.
class UnreadBadge {
public:
    static constexpr int kSize = 64;
    static constexpr int kMaxShown = 99;

    // The decimal count shown, at most 99; empty for 0 or less.
    static QString text(int count);

    // A 64 x 64 picture: a translucent red disc with the count in white in its
    // centre; a null image for 0 or less (no badge).
    static QImage render(int count);

    // `base` with the badge over its lower right part; `base` unchanged for 0
    // or less.
    static QImage overlay(const QImage& base, int count);
};
