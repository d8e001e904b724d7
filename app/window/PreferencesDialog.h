#pragma once

#include "net/ProxySettings.h"

#include <QDialog>
#include <QList>
#include <QNetworkProxy>
#include <QString>

#include <functional>
#include <memory>

class OrvApp;
class QComboBox;

namespace Ui {
class PreferencesDialog;
}

// The user's preferences: read from AppSettings when the dialog opens, written
// back and applied (OrvApp::applySettings) when OK is pressed.
class PreferencesDialog : public QDialog {
    Q_OBJECT
public:
    PreferencesDialog(OrvApp* app, QWidget* parent);
    ~PreferencesDialog() override;

    // How long the proxy test waits for the system's proxy look-up; tests shorten it.
    struct Timings {
        int lookupMs = 5000;
    };
    static void setTimings(const Timings& timings);
    // Where the system's proxies come from; tests replace it. Runs off the GUI thread.
    using ProxyLookup = std::function<QList<QNetworkProxy>(const QUrl&)>;
    static void setProxyLookup(ProxyLookup lookup);

    // The text the proxy test shows (also what the box shows).
    QString lastProxyTestText() const { return mLastProxyTestText; }

public Q_SLOTS:
    void onAccepted();
    void onProxySettingsIndexChanged(int index);
    void onProxyTest();

private:
    QString systemProxyLines();

    std::unique_ptr<Ui::PreferencesDialog> mpUi;
    OrvApp* mpApp;
    QString mLastProxyTestText;
};
