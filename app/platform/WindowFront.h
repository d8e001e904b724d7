#pragma once

class QWidget;

// Window placement for the main window; a null window is left alone.
class WindowFront {
public:
    // Shows the window in front in its normal state (neither minimised nor
    // maximised nor full screen) and activates it. The window manager may still refuse
    // to move the focus (focus-stealing prevention); the window then asks for
    // attention instead.
    static void bringToFront(QWidget* window);

    // The tray icon's show/hide: a visible window (minimised included) is
    // hidden, a hidden one brought to the front.
    static void toggle(QWidget* window);
};
