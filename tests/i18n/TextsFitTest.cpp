// Every text of the program's windows, pages and dialogs shows whole, in
// English, German and French, at each window's default size: each label,
// button, check box, group title and list entry gets at least the room its
// text needs, and nothing sticks out of its window.
#include "WindowTestSupport.h"

#include "TempDir.h"

#include "client/TivenClientX.h"
#include "composer/TakeScreenshotDialog.h"
#include "dialogs/ContactDetailsDialog.h"
#include "dialogs/RegisterSuccessDialog.h"
#include "shell/Translators.h"
#include "sidebar/Sidebar.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "stores/Device.h"
#include "stores/DeviceStore.h"
#include "stores/Group.h"
#include "stores/GroupStore.h"
#include "window/MainWindow.h"
#include "shell/Modal.h"
#include "window/PageMain.h"
#include "window/PageWelcome.h"
#include "window/UpdaterDialog.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>

namespace {

WindowTestApp* gApp = nullptr;

QString describe(QWidget* w)
{
    return QString::fromLatin1(w->metaObject()->className()) + "#" + w->objectName();
}

bool insideScrolledContent(QWidget* w, QWidget* top)
{
    for (QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (qobject_cast<QAbstractScrollArea*>(p))
            return true;
    return false;
}

// The width a label's text needs on one line.
int labelTextWidth(QLabel* label)
{
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return label->fontMetrics().size(Qt::TextShowMnemonic, label->text()).width();
    QTextDocument doc;
    doc.setDefaultFont(label->font());
    doc.setDocumentMargin(0);
    doc.setHtml(label->text());
    return int(std::ceil(doc.idealWidth()));
}

// The same for the texts of the QML pages a widget shows.
QStringList cutQuickTexts(QQuickItem* item, const QString& where, int* seen)
{
    QStringList cut;
    if (!item || !item->isVisible())
        return cut;
    if (QByteArray(item->metaObject()->className()).startsWith("QQuickText") &&
        item->metaObject()->indexOfProperty("truncated") >= 0) {
        ++*seen;
        const QString text = item->property("text").toString();
        const qreal width = item->width(), height = item->height();
        const qreal contentWidth = item->property("contentWidth").toReal();
        const qreal contentHeight = item->property("contentHeight").toReal();
        const bool wraps = item->property("wrapMode").toInt() != 0;
        QString why;
        if (item->property("truncated").toBool())
            why = QStringLiteral("truncated");
        else if (!text.isEmpty() && !wraps && contentWidth > width + 1)
            why = QStringLiteral("needs %1 px width, has %2").arg(contentWidth).arg(width);
        else if (!text.isEmpty() && contentHeight > height + 1)
            why = QStringLiteral("needs %1 px height, has %2").arg(contentHeight).arg(height);
        if (!why.isEmpty())
            cut << where + " Text#" + item->objectName() + " '" + text.left(60) + "': " + why;
    }
    for (QQuickItem* child : item->childItems())
        cut << cutQuickTexts(child, where, seen);
    return cut;
}

// What of the window's texts is cut or sticks out, one line each.
QStringList cutTexts(QWidget* top)
{
    QStringList cut;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top) || insideScrolledContent(w, top) || w->width() <= 0)
            continue;
        const QString name = describe(w);
        QString text;
        QString why;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
            if (text.isEmpty() || label->inherits("ElidedLabel"))
                continue;
            const QRect room = label->contentsRect();
            const int margins = label->width() - room.width() + 2 * label->margin();
            if (label->wordWrap()) {
                const int need = label->heightForWidth(label->width());
                if (need > label->height())
                    why = QStringLiteral("needs %1 px height, has %2").arg(need).arg(label->height());
            } else if (labelTextWidth(label) + margins > label->width()) {
                why = QStringLiteral("needs %1 px width, has %2")
                          .arg(labelTextWidth(label) + margins)
                          .arg(label->width());
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            if (text.isEmpty())
                continue;
            // The room the style leaves for the text and icon, against what
            // they need (a style's least button width is no text's need).
            QRect room = button->rect();
            if (auto* push = qobject_cast<QPushButton*>(button)) {
                QStyleOptionButton option;
                option.initFrom(push);
                option.features = push->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
                room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
            } else if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
                QStyleOptionButton option;
                option.initFrom(button);
                room = button->style()->subElementRect(
                    qobject_cast<QCheckBox*>(button) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents,
                    &option, button);
            } else {
                continue;
            }
            int need = button->fontMetrics().size(Qt::TextShowMnemonic, text).width();
            if (!button->icon().isNull())
                need += button->iconSize().width() + 4;
            if (need > room.width())
                why = QStringLiteral("needs %1 px width, has %2").arg(need).arg(room.width());
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            const QRect field =
                combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
            for (int i = 0; i < combo->count(); ++i) {
                const int need = combo->fontMetrics().horizontalAdvance(combo->itemText(i));
                if (need > field.width()) {
                    text = combo->itemText(i);
                    why = QStringLiteral("entry needs %1 px, the field has %2").arg(need).arg(field.width());
                    break;
                }
            }
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            text = group->title();
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel;
            const QRect label =
                group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            if (label.right() > group->rect().right())
                why = QStringLiteral("title ends at %1, the box at %2").arg(label.right()).arg(group->rect().right());
        } else {
            continue;
        }
        const QRect inTop(w->mapTo(top, QPoint(0, 0)), w->size());
        if (why.isEmpty() && !top->rect().contains(inTop))
            why = QStringLiteral("sticks out of its window");
        for (QWidget* p = w; why.isEmpty() && p->parentWidget() && p != top; p = p->parentWidget())
            if (!p->parentWidget()->rect().contains(p->geometry()))
                why = QStringLiteral("sticks out of ") + describe(p->parentWidget());
        if (!why.isEmpty())
            cut << name + " '" + text.left(60) + "': " + why;
    }
    for (QQuickWidget* quick : top->findChildren<QQuickWidget*>()) {
        if (!quick->isVisibleTo(top))
            continue;
        int seen = 0;
        cut << cutQuickTexts(quick->rootObject(), describe(quick), &seen);
        if (seen == 0)
            cut << describe(quick) + ": no texts found on its page";
    }
    return cut;
}

QString screenshotName(const QString& what, const QString& locale)
{
    return QStringLiteral("texts-") + what + "-" + locale.left(2);
}

class TextsFitTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        locale = QString::fromLatin1(GetParam());
        translators = std::make_unique<Translators>(locale);
        Modal::clearShown();
        Modal::clearAnswers();
        gApp->setApplicationFolder(QDir(QString::fromStdString(dir.path())));
        ASSERT_TRUE(gApp->client().openDatabase(dir.file("orv.db")));
        window = std::make_unique<MainWindow>(gApp);
        gApp->window = window.get();
        window->resize(754, 600);
        window->show();
    }
    void TearDown() override
    {
        Modal::clearAnswers();
        gApp->window = nullptr;
        window.reset();
        gApp->client().close();
        translators.reset();
    }
    // Until the layouts are done: a window whose page needs more room than
    // its default size grows to it first.
    void settle(QWidget* top = nullptr)
    {
        QRect last;
        for (int stable = 0, i = 0; stable < 3 && i < 100; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
            const QRect now = top ? top->geometry() : QRect();
            stable = now == last ? stable + 1 : 0;
            last = now;
        }
    }
    void expectWhole(QWidget* top, const QString& what)
    {
        settle(top);
        if (top == window.get()) {
            // The window's narrowest width too.
            window->resize(580, 600);
            settle(top);
            const QStringList narrow = cutTexts(top);
            EXPECT_TRUE(narrow.isEmpty()) << what.toStdString() << " at 580 px in " << locale.toStdString() << ":\n  "
                                          << narrow.join("\n  ").toStdString();
            window->resize(754, 600);
            settle(top);
        }
        saveScreenshot(top, screenshotName(what, locale));
        const QStringList cut = cutTexts(top);
        EXPECT_TRUE(cut.isEmpty()) << what.toStdString() << " in " << locale.toStdString() << ":\n  "
                                   << cut.join("\n  ").toStdString();
    }
    // The next modal dialog is looked at as it shows at its own size.
    void inspectNextDialog(const QString& what, bool* seen)
    {
        Modal::pushAction([this, what, seen](QDialog& dialog) {
            dialog.show();
            expectWhole(&dialog, what);
            *seen = true;
            dialog.reject();
        });
    }
    template <typename Run>
    void dialog(const QString& what, Run run)
    {
        bool seen = false;
        inspectNextDialog(what, &seen);
        run();
        settle();
        EXPECT_TRUE(seen) << what.toStdString() << " did not show";
        Modal::clearAnswers();
    }
    void clickLabel(const char* name)
    {
        auto* frame = window->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(frame, nullptr) << name;
        QMetaObject::invokeMethod(frame, "clicked");
        settle();
    }

    QString locale;
    std::unique_ptr<Translators> translators;
    TempDir dir;
    std::unique_ptr<MainWindow> window;
};

TEST_P(TextsFitTest, WelcomePages)
{
    window->showWelcomePage();
    PageWelcome* page = window->findChild<PageWelcome*>();
    ASSERT_NE(page, nullptr);
    expectWhole(window.get(), "welcome-choice");
    page->showInvitation(QString(), QString());
    expectWhole(window.get(), "welcome-register");
    page->showInvitation(QStringLiteral("orv*1235"), QString());
    expectWhole(window.get(), "welcome-register-invited");
    page->showWelcome();
    clickLabel("groupAddDevice");
    expectWhole(window.get(), "welcome-add-device");
    page->showAddingDevice(QStringLiteral("alice*12345"));
    expectWhole(window.get(), "welcome-adding-device");
    page->showContinue();
    expectWhole(window.get(), "welcome-continue");
    // The box a too short name gets.
    page->showInvitation(QString(), QString());
    dialog("welcome-short-name", [&] {
        QMetaObject::invokeMethod(window->findChild<QPushButton*>(QStringLiteral("buttonRegister")), "click");
    });
}

TEST_P(TextsFitTest, MainPageAndItsDialogs)
{
    window->showMainPage();
    PageMain* page = window->mainPage();
    ASSERT_NE(page, nullptr);
    expectWhole(window.get(), "main-introduction");
    Contact* bob = getOrCreateContact("bob*12345");
    ASSERT_NE(bob, nullptr);
    page->sidebar()->selectContact(bob, true);
    expectWhole(window.get(), "main-conversation");

    dialog("preferences", [&] { window->menuOptions(); });
    dialog("about", [&] { window->menuAbout(); });
    dialog("invite-contact", [&] { window->showInviteContactDialog(); });
    dialog("add-contact", [&] { window->showAddContactDialog(QStringLiteral("carol*54321")); });
    Contact* request = getOrCreateContact("dave*77777");
    ASSERT_NE(request, nullptr);
    request->setTrustLevel(10);
    dialog("contact-request", [&] { window->showContactRequestDialog(request); });
    Group* group = getOrCreateGroup(4711);
    ASSERT_NE(group, nullptr);
    group->setName("Holiday planning");
    dialog("join-group", [&] { window->showJoinGroupDialog(group); });
    Device device;
    device.setClientId(778);
    device.setName("Tablet");
    device.setClientType(1);
    dialog("device-join-request", [&] { window->slotDeviceJoinRequest(&device); });
    dialog("delete-contact", [&] { window->deleteContact(bob); });
    dialog("my-profile", [&] { window->menuMyProfile(); });
    dialog("contact-details", [&] {
        ContactDetailsDialog details(window.get());
        details.showContact(bob);
    });
    dialog("leave-group", [&] { window->leaveGroup(group); });
    {
        RegisterSuccessDialog success(window.get(), "alice*12345");
        success.show();
        expectWhole(&success, "register-success");
    }
    {
        TakeScreenshotDialog screenshot(window.get());
        screenshot.show();
        expectWhole(&screenshot, "take-screenshot");
    }
    {
        UpdaterDialog update(window.get());
        update.show();
        expectWhole(&update, "update");
    }
}

// The toolkit's own texts (standard buttons, the file chooser) follow the
// language as the program's do, and so does the window title's state.
TEST_P(TextsFitTest, ToolkitTextsAndTheTitleFollowTheLanguage)
{
    struct Expected {
        const char* locale;
        const char* cancel;
        const char* lookIn;
        const char* offline;
    };
    const Expected table[] = {
        {"en_US", "Cancel", "Look in:", "Orv - Offline"},
        {"de_DE", "Abbrechen", "Suchen in:", "Orv - Offline"},
        {"fr_FR", "Annuler", "Voir dans :", "Orv - Hors ligne"},
    };
    const Expected* e = nullptr;
    for (const Expected& x : table)
        if (locale == QLatin1String(x.locale))
            e = &x;
    ASSERT_NE(e, nullptr);
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8(e->cancel));
    QFileDialog chooser;
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    auto* lookIn = chooser.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_EQ(lookIn->text(), QString::fromUtf8(e->lookIn));
    window->showMainPage();
    window->updateWindowTitle();
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8(e->offline));
    // The preferences' own Cancel is the toolkit's standard button.
    bool seen = false;
    Modal::pushAction([&](QDialog& dialog) {
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
        EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8(e->cancel));
        seen = true;
    });
    window->menuOptions();
    EXPECT_TRUE(seen);
}

INSTANTIATE_TEST_SUITE_P(Languages, TextsFitTest, ::testing::Values("en_US", "de_DE", "fr_FR"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(0, 2);
                         });

} // namespace

int main(int argc, char** argv)
{
    return runWindowTests(argc, argv, gApp);
}
