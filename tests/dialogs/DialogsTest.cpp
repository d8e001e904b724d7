// The QML dialogs on their real documents and the client's real stores,
// offscreen with the software renderer; no service.
#include "DialogsTestSupport.h"
#include "SidebarTestSupport.h"
#include "WindowTestSupport.h"

#include "client/EventQueue.h"
#include "client/TivenClientX.h"
#include "dialogs/ContactDetailsDialog.h"
#include "dialogs/DialogWindow.h"
#include "dialogs/GroupDetailsDialog.h"
#include "dialogs/GroupMembersModel.h"
#include "dialogs/ImageCropper.h"
#include "dialogs/MyProfileDialog.h"
#include "shell/Modal.h"
#include "shell/Translators.h"
#include "stores/Contact.h"
#include "stores/ContactData.h"
#include "stores/Group.h"
#include "stores/GroupStore.h"
#include "stores/Profile.h"
#include "window/MainWindow.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace DialogsTest;

namespace {

WindowTestApp* gApp = nullptr;

std::vector<uint8_t> jpegOf(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

QString str(const std::string& s)
{
    return QString::fromUtf8(s.data(), int(s.size()));
}

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        SidebarFixture::reset(*gApp);
        Modal::clearShown();
        Modal::clearAnswers();
        window = std::make_unique<MainWindow>(gApp);
        gApp->window = window.get();
        startCapture();
    }
    void TearDown() override
    {
        ImageCropper::setComponentUrlForTest(QStringLiteral("qrc:/components/image_cropper/ImageCropper.qml"));
        gApp->window = nullptr;
        window.reset();
    }
    // A page written for the test, beside nothing: it reaches the building
    // blocks through the dialogs folder.
    QString testPage(const QString& name, const QString& body)
    {
        QString path = QDir::homePath() + QLatin1Char('/') + name + QStringLiteral(".qml");
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(("import QtQuick 2.9\nimport QtQuick.Controls 2.3\nimport \"qrc:/dialogs\"\n" + body).toUtf8());
        f.close();
        return QUrl::fromLocalFile(path).toString();
    }
    QList<QQuickItem*> dialogButtons(DialogWindow& w)
    {
        QList<QQuickItem*> out;
        QObject* root = w.rootObject();
        for (QQuickItem* b : root->findChildren<QQuickItem*>())
            if (QString::fromLatin1(b->metaObject()->className()).startsWith(QStringLiteral("DialogButton")))
                out << b;
        return out;
    }

    std::unique_ptr<MainWindow> window;
};

// Every document of the resources loads without an error or a warning.
TEST_F(Dialogs, EveryQmlDocumentLoadsCleanly)
{
    GroupDetailsDialog registersEnums(window.get());
    QQuickWidget view;
    view.setResizeMode(QQuickWidget::SizeRootObjectToView);
    view.resize(700, 600);
    const char* documents[] = {"qrc:/dialogs/DialogWindow.qml",
                               "qrc:/dialogs/DialogPage.qml",
                               "qrc:/dialogs/DialogButton.qml",
                               "qrc:/dialogs/DialogFlatButton.qml",
                               "qrc:/dialogs/DialogLabel.qml",
                               "qrc:/dialogs/DialogTextInput.qml",
                               "qrc:/dialogs/ContactDetailsDialog.qml",
                               "qrc:/dialogs/ImageCropperDialog.qml",
                               "qrc:/dialogs/MyProfileDialog.qml",
                               "qrc:/dialogs/GroupCreateDialog.qml",
                               "qrc:/dialogs/GroupDetailsDialog.qml",
                               "qrc:/components/image_cropper/ImageCropper.qml",
                               "qrc:/components/image_cropper/ActionButton.qml"};
    for (const char* url : documents) {
        SCOPED_TRACE(url);
        takeWarnings();
        view.setSource(QUrl(QString::fromLatin1(url)));
        view.show();
        settle(50);
        EXPECT_TRUE(view.errors().isEmpty()) << view.errors().value(0).toString().toStdString();
        EXPECT_NE(view.rootObject(), nullptr);
        QStringList warnings = takeWarnings();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
        view.setSource(QUrl());
    }
    // The list item needs the list it belongs to.
    QString page = testPage(
        QStringLiteral("listitem"),
        QStringLiteral("ListView { id: listMembers; width: 200; height: 200; property bool selectMode: true\n"
                       "  function onItemChecked(i, c) {} function onItemActionClicked(i) {}\n"
                       "  model: ListModel { ListElement { name: \"a\"; subTitle: \"b\"; image: \"\"; selected: true;"
                       " immutable: false; addContactOption: true } }\n"
                       "  delegate: DialogListItem {} }\n"));
    takeWarnings();
    view.setSource(QUrl(page));
    settle(50);
    EXPECT_TRUE(view.errors().isEmpty()) << view.errors().value(0).toString().toStdString();
    QStringList warnings = takeWarnings();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Dialogs, SixButtonTextsShowFiveAndAFixedPageGivesAFixedWindow)
{
    DialogWindow w(window.get());
    QString page =
        testPage(QStringLiteral("six"),
                 QStringLiteral("DialogPage { aButtons: [\"a\", \"b\", \"c\", \"d\", \"e\", \"f\"]; resizable: false\n"
                                "  Item { implicitWidth: 400; implicitHeight: 150 } }\n"));
    ASSERT_TRUE(w.init(QStringLiteral("Six"), page));
    w.show();
    settle();
    QList<QQuickItem*> buttons = dialogButtons(w);
    ASSERT_EQ(buttons.size(), 5);
    QStringList texts;
    for (QQuickItem* b : buttons) {
        EXPECT_TRUE(b->isVisible());
        texts << b->property("text").toString();
    }
    EXPECT_EQ(texts, (QStringList{"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(buttons[0]->hasActiveFocus());
    EXPECT_TRUE(buttons[0]->property("highlighted").toBool());
    EXPECT_FALSE(w.isSizeGripEnabled());
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    QObject* root = w.rootObject();
    EXPECT_EQ(w.width(), root->property("minWidth").toInt());
    // The page declared no minimum: its implicit size became it.
    QQuickItem* p = w.pages().first();
    EXPECT_EQ(p->property("minWidth").toInt(), int(p->implicitWidth()));
    EXPECT_EQ(p->property("minHeight").toInt(), int(p->implicitHeight()));
    EXPECT_FALSE(w.popPage());
    EXPECT_EQ(w.pages().size(), 1);
}

Group* makeGroup(uint64_t id, int type, int ownRole, const std::vector<std::pair<std::string, int>>& members);

// A flat button is a row from its left edge: 5 pixels, the icon, 5 pixels,
// then the text, which is elided at the right when the button is too narrow.
TEST_F(Dialogs, AFlatButtonRowsItsIconAndTextFromTheLeft)
{
    DialogWindow w(window.get());
    QString page =
        testPage(QStringLiteral("flat"),
                 QStringLiteral("DialogPage { aButtons: []; resizable: false\n"
                                "  Column {\n"
                                "    DialogFlatButton { objectName: \"wide\"; width: 320; text: \"Leave Group\"\n"
                                "      icon.source: \"qrc:/images/action_icon_exit.png\" }\n"
                                "    DialogFlatButton { objectName: \"narrow\"; width: 90; text: \"Delete Messages\"\n"
                                "      icon.source: \"qrc:/images/action_icon_delete.png\" }\n"
                                "    DialogFlatButton { objectName: \"natural\"; text: \"Delete Messages\"\n"
                                "      icon.source: \"qrc:/images/action_icon_delete.png\" }\n"
                                "  } }\n"));
    ASSERT_TRUE(w.init(QStringLiteral("Flat"), page));
    w.show();
    settle();
    for (const char* name : {"wide", "narrow", "natural"}) {
        SCOPED_TRACE(name);
        QQuickItem* button = item(w.pages().first(), QLatin1String(name));
        ASSERT_NE(button, nullptr);
        QQuickItem* row = button->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(QString::fromLatin1(row->metaObject()->className()).startsWith(QLatin1String("QQuickRow")));
        EXPECT_EQ(row->width(), button->property("availableWidth").toReal());
        QQuickItem* icon = item(row, QStringLiteral("icon"));
        QQuickItem* label = item(row, QStringLiteral("label"));
        ASSERT_TRUE(icon && label);
        EXPECT_EQ(icon->x(), 5);
        EXPECT_EQ(icon->width(), 24);
        EXPECT_EQ(label->x(), 34);
        EXPECT_LE(label->x() + label->width(), row->width());
        EXPECT_EQ(label->property("elide").toInt(), int(Qt::ElideRight));
        EXPECT_EQ(label->property("truncated").toBool(), QLatin1String(name) == QLatin1String("narrow"));
    }
    render(w, QStringLiteral("flat-buttons"));
    QStringList warnings = takeWarnings();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();

    // The group page's buttons beside them start from the left as well.
    Group* g = makeGroup(1200, 1, 100, {{"boss*1", 100}});
    GroupDetailsDialog details(window.get());
    ASSERT_TRUE(details.prepareGroup(g));
    details.show();
    settle();
    for (const char* name : {"buttonAddFromContacts", "buttonInviteByEmail", "buttonRemoveMembers"}) {
        QQuickItem* button = item(details.detailsPage(), QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        QQuickItem* content = button->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(content, nullptr) << name;
        EXPECT_EQ(content->property("alignment").toInt(), int(Qt::AlignLeft | Qt::AlignVCenter)) << name;
    }
    for (const char* name : {"buttonDeleteMessages", "buttonLeaveGroup"}) {
        QQuickItem* button = item(details.detailsPage(), QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        QQuickItem* label = item(button, QStringLiteral("label"));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->x(), 34) << name;
    }
}

TEST_F(Dialogs, APageWithoutButtonsHidesTheRowAndLeavesItOutOfTheHeight)
{
    DialogWindow w(window.get());
    QString page =
        testPage(QStringLiteral("none"),
                 QStringLiteral("DialogPage { aButtons: []; resizable: true; minWidth: 300; minHeight: 200 }\n"));
    ASSERT_TRUE(w.init(QStringLiteral("None"), page));
    w.show();
    settle();
    QObject* root = w.rootObject();
    EXPECT_EQ(root->property("minHeight").toInt(), 220);
    EXPECT_EQ(root->property("minWidth").toInt(), 320);
    // Resizable without maximum: no limit.
    EXPECT_EQ(root->property("maxWidth").toInt(), 0);
    EXPECT_EQ(w.quickWidget()->maximumWidth(), 16777215);
    EXPECT_TRUE(w.isSizeGripEnabled());
    for (QQuickItem* b : dialogButtons(w))
        EXPECT_FALSE(b->isVisible());
}

TEST_F(Dialogs, PoppingAPageGivesTheWindowBackItsSizeAtThePush)
{
    DialogWindow w(window.get());
    QString first = testPage(QStringLiteral("first"),
                             QStringLiteral("DialogPage { resizable: true; minWidth: 300; minHeight: 200 }\n"));
    QString second =
        testPage(QStringLiteral("second"),
                 QStringLiteral("DialogPage { resizable: true; minWidth: 350; minHeight: 250; aButtons: [] }\n"));
    ASSERT_TRUE(w.init(QStringLiteral("Stack"), first));
    w.show();
    w.resize(520, 430);
    settle();
    QSize atPush = w.quickWidget()->size();
    ASSERT_NE(w.pushPage(second), nullptr);
    waitStackIdle(w);
    w.resize(700, 600);
    settle();
    ASSERT_TRUE(w.popPage());
    waitStackIdle(w);
    settle();
    EXPECT_EQ(w.size(), atPush);
    EXPECT_EQ(w.pages().size(), 1);
}

TEST_F(Dialogs, APageThatCannotBeCreatedIsLoggedLineByLine)
{
    DialogWindow w(window.get());
    QString broken =
        testPage(QStringLiteral("broken"), QStringLiteral("DialogPage { nosuchproperty: 1; alsoNot: 2 }\n"));
    SidebarFixture::takeLog();
    EXPECT_FALSE(w.init(QStringLiteral("Broken"), broken));
    EXPECT_TRUE(w.pages().isEmpty());
    QStringList log = SidebarFixture::takeLog();
    int lines = 0;
    for (const QString& l : log)
        if (l.contains(QStringLiteral("broken.qml")))
            ++lines;
    EXPECT_GE(lines, 1);
    EXPECT_EQ(w.pushPage(QStringLiteral("qrc:/dialogs/NoSuchPage.qml")), nullptr);
}

TEST_F(Dialogs, AFrameWhoseModulesAreMissingIsLoggedAndNotShown)
{
    // An engine that finds none of the installed QML modules stands for a
    // machine where Qt Quick Controls are not installed.
    DialogWindow w(window.get());
    auto* view = w.findChild<QQuickWidget*>();
    ASSERT_NE(view, nullptr);
    view->engine()->setImportPathList({});
    SidebarFixture::takeLog();
    EXPECT_FALSE(w.init(QStringLiteral("No modules"), QStringLiteral("qrc:/dialogs/ContactDetailsDialog.qml")));
    EXPECT_EQ(w.rootObject(), nullptr);
    EXPECT_TRUE(w.pages().isEmpty());
    EXPECT_FALSE(w.isVisible());
    bool named = false;
    for (const QString& l : SidebarFixture::takeLog())
        if (l.contains(QStringLiteral("DialogWindow.qml")) && l.contains(QStringLiteral("module")))
            named = true;
    EXPECT_TRUE(named);
}

TEST_F(Dialogs, ImageToDataUrlIsAPngDataUrl)
{
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QString url = DialogWindow::imageToDataUrl(image);
    ASSERT_TRUE(url.startsWith(QStringLiteral("data:image/png;base64,")));
    QByteArray png = QByteArray::fromBase64(url.mid(22).toLatin1());
    QImage back;
    ASSERT_TRUE(back.loadFromData(png, "PNG"));
    EXPECT_EQ(back.size(), QSize(3, 2));
    EXPECT_EQ(DialogWindow::imageToDataUrl(QImage()), QStringLiteral("data:image/png;base64,"));
}

TEST_F(Dialogs, MembersModelKeepsNameOrderAndAnnouncesItsChanges)
{
    GroupMembersModel m;
    m.append("bob", "b*1", "", "", false, false, false);
    m.append("Alice", "a*1", "", "", false, false, false);
    m.append("carol", "c*1", "", "", false, false, false);
    EXPECT_EQ(m.get(0)["name"].toString(), QStringLiteral("Alice"));
    EXPECT_EQ(m.get(1)["name"].toString(), QStringLiteral("bob"));
    EXPECT_EQ(m.get(2)["name"].toString(), QStringLiteral("carol"));
    m.append("Bob", "b*2", "", "", false, false, false);
    EXPECT_EQ(m.get(1)["address"].toString(), QStringLiteral("b*2"));
    EXPECT_FALSE(m.data(m.index(9), GroupMembersModel::NameRole).isValid());
    EXPECT_FALSE(m.data(m.index(0), 1).isValid());
    QVariantMap none = m.get(-1);
    EXPECT_EQ(none.size(), 7);
    EXPECT_EQ(none["name"].toString(), QString());
    EXPECT_EQ(none["selected"].toBool(), false);
    EXPECT_EQ(m.roleNames().value(GroupMembersModel::AddContactOption), QByteArray("addContactOption"));
    EXPECT_EQ(int(GroupMembersModel::AddContactOption), 261);

    m.remove(3);
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    m.selectAll(true);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 2);
    EXPECT_EQ(changed[0][2].value<QVector<int>>(), QVector<int>{GroupMembersModel::SelectedRole});
    m.append("dave", "d*1", "", "", false, false, false);
    QSignalSpy removed(&m, &QAbstractItemModel::rowsAboutToBeRemoved);
    m.clear();
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 0);
    EXPECT_EQ(removed[0][2].toInt(), 3);
    m.clear();
    EXPECT_EQ(removed.size(), 1);
    QSignalSpy none2(&m, &QAbstractItemModel::dataChanged);
    m.selectAll(true);
    EXPECT_EQ(none2.size(), 0);
}

struct CropCase {
    int w, h, heldW, heldH;
};

TEST_F(Dialogs, TheCropperHoldsPicturesAtMost2048PixelsAndTurnsThem)
{
    const CropCase cases[] = {
        {4000, 1000, 2048, 512}, {1000, 4000, 512, 2048}, {2048, 2048, 2048, 2048}, {300, 200, 300, 200}};
    for (const CropCase& c : cases) {
        ImageCropper cropper;
        QImage image(c.w, c.h, QImage::Format_RGB32);
        image.fill(Qt::blue);
        cropper.setImage(image);
        EXPECT_EQ(cropper.image().size(), QSize(c.heldW, c.heldH)) << c.w << "x" << c.h;
        cropper.onRotateRight();
        EXPECT_EQ(cropper.image().size(), QSize(c.heldH, c.heldW));
    }
    ImageCropper left, right;
    QImage image(40, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixelColor(0, 0, Qt::red);
    left.setImage(image);
    right.setImage(image);
    left.onRotateLeft();
    left.onRotateLeft();
    right.onRotateRight();
    right.onRotateRight();
    EXPECT_EQ(left.image(), right.image());
    EXPECT_EQ(left.image().pixelColor(39, 9), QColor(Qt::red));
    EXPECT_TRUE(left.picture().startsWith(QStringLiteral("data:image/png;base64,")));
}

// The profile dialog's photo: file, cropper page with a centred square, a
// turn, OK; the photo comes back as a 384 x 384 JPEG on the profile page.
TEST_F(Dialogs, APhotoIsCutToASquareOnThePushedCropperPage)
{
    MyProfileDialog dialog(window.get());
    ASSERT_TRUE(dialog.prepare(&gApp->client()));
    dialog.show();
    settle();
    QQuickItem* page = dialog.pages().first();
    DialogWindow::pushImageFileForTest(writePicture(QStringLiteral("wide.png"), 4000, 1000));
    QMetaObject::invokeMethod(page, "signalPickPhoto");
    ASSERT_EQ(dialog.pages().size(), 2);
    QQuickItem* cropper = dialog.imageCropper().cropperItem();
    ASSERT_NE(cropper, nullptr);
    EXPECT_EQ(dialog.imageCropper().image().size(), QSize(2048, 512));
    QQuickItem* image = item(cropper, QStringLiteral("image"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return image->property("status").toInt() == 1; }, 10000));
    waitStackIdle(dialog);
    settle(100);
    // Landscape: a square as high as the picture, in the middle.
    EXPECT_NEAR(cropper->property("selectionHeight").toDouble(), 1.0, 1e-6);
    EXPECT_NEAR(cropper->property("selectionWidth").toDouble(), 0.25, 1e-3);
    EXPECT_NEAR(cropper->property("selectionX").toDouble(), 0.375, 1e-3);
    EXPECT_EQ(dialog.size().width(), dialog.quickWidget()->width());
    render(dialog, QStringLiteral("cropper-wide"));

    // A turn gives a portrait picture and a fresh square as wide as it.
    QMetaObject::invokeMethod(cropper, "signalRotateLeft");
    EXPECT_EQ(dialog.imageCropper().image().size(), QSize(512, 2048));
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(cropper->property("selectionHeight").toDouble() - 0.25) < 1e-3; },
                                10000));
    EXPECT_NEAR(cropper->property("selectionWidth").toDouble(), 1.0, 1e-6);
    EXPECT_NEAR(cropper->property("selectionY").toDouble(), 0.375, 1e-3);

    QMetaObject::invokeMethod(cropper, "signalOk");
    EXPECT_EQ(dialog.imageCropper().image().size(), QSize(512, 512));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.pages().size() == 1; }, 5000));
    QImage photo;
    ASSERT_TRUE(photo.loadFromData(dialog.photoData().data(), int(dialog.photoData().size()), "JPG"));
    EXPECT_EQ(photo.size(), QSize(384, 384));
    QQuickItem* shown = item(page, QStringLiteral("photo"));
    EXPECT_TRUE(shown->property("source").toString().startsWith(QStringLiteral("data:image/png;base64,")));
    waitStackIdle(dialog);
    render(dialog, QStringLiteral("profile-with-photo"));
}

// The handles keep the square inside the painted picture and at least 50
// pixels wide; moving it is limited to the picture too.
TEST_F(Dialogs, CropperHandlesStopAtTheEdgesAndAtFiftyPixels)
{
    MyProfileDialog dialog(window.get());
    ASSERT_TRUE(dialog.prepare(&gApp->client()));
    dialog.show();
    DialogWindow::pushImageFileForTest(writePicture(QStringLiteral("landscape.png"), 1600, 1000));
    QMetaObject::invokeMethod(dialog.pages().first(), "signalPickPhoto");
    QQuickItem* cropper = dialog.imageCropper().cropperItem();
    ASSERT_NE(cropper, nullptr);
    QQuickItem* image = item(cropper, QStringLiteral("image"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return image->property("status").toInt() == 1; }, 10000));
    waitStackIdle(dialog);
    settle();
    QQuickItem* sel = item(cropper, QStringLiteral("selection"));
    auto minX = [&] { return cropper->property("imageMinX").toInt(); };
    auto maxX = [&] { return cropper->property("imageMaxX").toInt(); };
    auto minY = [&] { return cropper->property("imageMinY").toInt(); };
    auto maxY = [&] { return cropper->property("imageMaxY").toInt(); };
    auto step = [&](const char* fn, double d) { QMetaObject::invokeMethod(cropper, fn, Q_ARG(QVariant, d)); };
    // Inward: the left handle stops at 50 pixels, the right corner stays.
    double right = sel->x() + sel->width();
    step("stepLeft", 10000);
    EXPECT_NEAR(sel->width(), 50, 0.5);
    EXPECT_NEAR(sel->height(), 50, 0.5);
    EXPECT_NEAR(sel->x() + sel->width(), right, 0.5);
    // Outward to the right: stops at the picture's edge or where the square
    // meets the bottom first.
    step("stepRight", 10000);
    EXPECT_LE(sel->x() + sel->width(), maxX() + 0.5);
    EXPECT_LE(sel->y() + sel->height(), maxY() + 0.5);
    EXPECT_NEAR(sel->width(), sel->height(), 0.5);
    step("stepTop", -10000);
    EXPECT_GE(sel->y(), minY() - 0.5);
    EXPECT_GE(sel->x(), minX() - 0.5);
    EXPECT_NEAR(sel->width(), sel->height(), 0.5);
    // The stored fractions follow every effective step.
    double painted = image->property("paintedWidth").toDouble();
    EXPECT_NEAR(cropper->property("selectionWidth").toDouble(), sel->width() / painted, 1e-3);
    // The cut-out of the whole picture is the whole picture.
    cropper->setProperty("selectionX", 0);
    cropper->setProperty("selectionY", 0);
    cropper->setProperty("selectionWidth", 1);
    cropper->setProperty("selectionHeight", 1);
    QSize held = dialog.imageCropper().image().size();
    dialog.imageCropper().onSelect();
    EXPECT_EQ(dialog.imageCropper().image().size(), held);
}

// A cropper component that does not load leaves no page without controls.
TEST_F(Dialogs, ACropperThatCannotLoadPopsItsPage)
{
    ImageCropper::setComponentUrlForTest(QStringLiteral("qrc:/components/image_cropper/Missing.qml"));
    MyProfileDialog dialog(window.get());
    ASSERT_TRUE(dialog.prepare(&gApp->client()));
    dialog.show();
    DialogWindow::pushImageFileForTest(writePicture(QStringLiteral("small.png"), 300, 200));
    SidebarFixture::takeLog();
    QMetaObject::invokeMethod(dialog.pages().first(), "signalPickPhoto");
    EXPECT_EQ(dialog.pages().size(), 1);
    EXPECT_FALSE(SidebarFixture::takeLog().filter(QStringLiteral("Missing.qml")).isEmpty());
    ImageCropper probe;
    QQuickItem parent;
    EXPECT_FALSE(probe.init(dialog.quickWidget()->engine(), &parent));
}

// A file that is not a picture gets a message and no cropper page.
TEST_F(Dialogs, AFileThatIsNoPictureGetsAMessage)
{
    MyProfileDialog dialog(window.get());
    ASSERT_TRUE(dialog.prepare(&gApp->client()));
    QString path = QDir::homePath() + QStringLiteral("/not-a-picture.jpg");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("\xff\xd8\xff garbage that is no JPEG");
    f.close();
    DialogWindow::pushImageFileForTest(path);
    QMetaObject::invokeMethod(dialog.pages().first(), "signalPickPhoto");
    EXPECT_EQ(dialog.pages().size(), 1);
    ASSERT_EQ(Modal::shown().size(), 1u);
    EXPECT_TRUE(Modal::shown()[0].text.contains(QStringLiteral("not-a-picture.jpg")));
    // A cancelled file dialog pushes nothing and says nothing.
    QMetaObject::invokeMethod(dialog.pages().first(), "signalPickPhoto");
    EXPECT_EQ(dialog.pages().size(), 1);
    EXPECT_EQ(Modal::shown().size(), 1u);
}

TEST_F(Dialogs, OkWithoutChangesStoresNothing)
{
    Profile& profile = gApp->client().profile();
    ContactData card = profile.getContactData();
    card.getName().setText("Me");
    profile.setContactData(card);
    MyProfileDialog dialog(window.get());
    ASSERT_TRUE(dialog.prepare(&gApp->client()));
    QQuickItem* page = dialog.pages().first();
    EXPECT_EQ(page->property("name").toString(), QStringLiteral("Me"));
    EXPECT_TRUE(page->property("sendUpdate").toBool());
    dialog.show();
    settle();
    render(dialog, QStringLiteral("profile"));
    QMetaObject::invokeMethod(dialog.rootObject(), "signalDialogButton", Q_ARG(int, 0));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(profile.getContactData().getName().getText(), "Me");

    MyProfileDialog second(window.get());
    ASSERT_TRUE(second.prepare(&gApp->client()));
    second.pages().first()->setProperty("name", QStringLiteral("me"));
    QMetaObject::invokeMethod(second.rootObject(), "signalDialogButton", Q_ARG(int, 0));
    EXPECT_EQ(profile.getContactData().getName().getText(), "me");
}

TEST_F(Dialogs, ContactDetailsShowTheCardAsPlainTextAndTheFingerprintOnTwoLines)
{
    const std::string name = "<img src=\"file:///etc/hostname\" width=900>Eve";
    Contact* c = SidebarFixture::contact("eve*1234", 50, 1000, name);
    ContactDetailsDialog dialog(window.get());
    ASSERT_TRUE(dialog.prepare(c));
    QQuickItem* page = dialog.pages().first();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Contact Details: ") + str(name));
    EXPECT_EQ(page->property("name").toString(), str(name));
    EXPECT_EQ(page->property("address").toString(), QStringLiteral("eve*1234"));
    for (const char* label : {"labelName", "labelAddress", "labelFingerprint"})
        EXPECT_EQ(item(page, QString::fromLatin1(label))->property("textFormat").toInt(), int(Qt::PlainText)) << label;
    QString fingerprint = str(c->getKeyFingerprint());
    ASSERT_EQ(fingerprint.size(), 47);
    fingerprint[23] = QLatin1Char('\n');
    EXPECT_EQ(page->property("keyFingerprint").toString(), fingerprint);
    QStringList lines = page->property("keyFingerprint").toString().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), 23);
    EXPECT_FALSE(lines[0].endsWith(QLatin1Char(':')));
    EXPECT_EQ(item(page, QStringLiteral("photo"))->property("source").toUrl(),
              QUrl(QStringLiteral("qrc:/images/avatar_contact_large.png")));
    dialog.show();
    settle();
    render(dialog, QStringLiteral("contact-details"));
    QStringList warnings = takeWarnings();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    // The window may grow to the page's maximum plus frame and buttons only.
    EXPECT_GT(dialog.quickWidget()->maximumHeight(), 560);
    EXPECT_LT(dialog.quickWidget()->maximumHeight(), 700);
    QMetaObject::invokeMethod(dialog.rootObject(), "signalDialogButton", Q_ARG(int, 0));
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(Dialogs, APictureThatDoesNotDecodeKeepsThePlaceholder)
{
    std::vector<uint8_t> broken = jpegOf(50, 50);
    broken.resize(20);
    Contact* c = SidebarFixture::contact("pic*1", 50, 1000, "Pic", broken);
    ContactDetailsDialog dialog(window.get());
    ASSERT_TRUE(dialog.prepare(c));
    EXPECT_EQ(item(dialog.pages().first(), QStringLiteral("photo"))->property("source").toUrl(),
              QUrl(QStringLiteral("qrc:/images/avatar_contact_large.png")));
    Contact* good = SidebarFixture::contact("pic*2", 50, 1000, "Pic", jpegOf(50, 50));
    ContactDetailsDialog second(window.get());
    ASSERT_TRUE(second.prepare(good));
    EXPECT_TRUE(item(second.pages().first(), QStringLiteral("photo"))
                    ->property("source")
                    .toString()
                    .startsWith(QStringLiteral("data:image/png;base64,")));
}

TEST_F(Dialogs, DeleteContactClosesOnlyWhenConfirmed)
{
    Contact* c = SidebarFixture::contact("gone*1", 50, 1000, "Gone");
    ContactDetailsDialog dialog(window.get());
    ASSERT_TRUE(dialog.prepare(c));
    dialog.show();
    Modal::pushAnswer(1); // Cancel
    QMetaObject::invokeMethod(dialog.pages().first(), "signalDeleteContact");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(c->getTrustLevel(), 50);
    Modal::pushAnswer(0);
    QMetaObject::invokeMethod(dialog.pages().first(), "signalDeleteContact");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(c->getTrustLevel(), -100);
}

Group* makeGroup(uint64_t id, int type, int ownRole, const std::vector<std::pair<std::string, int>>& members)
{
    Group* g = SidebarFixture::group(id, "Friends", ownRole);
    g->setGroupType(type);
    for (const auto& m : members)
        g->getOrAddMember(m.first)->setRole(m.second);
    g->store();
    return g;
}

struct RightsCase {
    int type;
    int ownRole;
    bool permission;
    const char* description;
    bool addShown, manageShown;
};

TEST_F(Dialogs, TheDetailsPageOffersWhatTheRightsAllow)
{
    SidebarFixture::contact("boss*1", 50, 1000, "<b>Boss</b> & co");
    const RightsCase cases[] = {
        {0, 50, true, "You are allowed to modify the group and invite new members", true, false},
        {1, 100, true, "You are the group administrator", true, true},
        {1, 50, false, "This group is administrated by <b>&lt;b&gt;Boss&lt;/b&gt; &amp; co</b>", false, false},
    };
    uint64_t id = 700;
    for (const RightsCase& c : cases) {
        SCOPED_TRACE(c.description);
        Group* g = makeGroup(++id, c.type, c.ownRole, {{"boss*1", 100}, {"m*2", 50}, {"new*3", 10}});
        GroupDetailsDialog dialog(window.get());
        ASSERT_TRUE(dialog.prepareGroup(g));
        dialog.show();
        settle();
        QQuickItem* page = dialog.detailsPage();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Group 'Friends'"));
        EXPECT_EQ(page->property("havePermission").toBool(), c.permission);
        EXPECT_EQ(page->property("groupTypeDescription").toString(), QString::fromUtf8(c.description));
        EXPECT_EQ(item(page, QStringLiteral("typeDescription"))->property("textFormat").toInt(),
                  4 /* Text.StyledText */);
        EXPECT_EQ(item(page, QStringLiteral("buttonAddFromContacts"))->isVisible(), c.addShown);
        EXPECT_EQ(item(page, QStringLiteral("buttonInviteByEmail"))->isVisible(), c.addShown);
        EXPECT_EQ(item(page, QStringLiteral("buttonRemoveMembers"))->isVisible(), c.manageShown);
        EXPECT_EQ(item(page, QStringLiteral("inputName"))->isEnabled(), c.permission);
        EXPECT_EQ(item(page, QStringLiteral("editBadge"))->isVisible(), c.permission);
        GroupMembersModel& m = dialog.membersModel();
        ASSERT_EQ(m.rowCount(), 3);
        EXPECT_EQ(m.get(0)["name"].toString(), QStringLiteral("<b>Boss</b> & co"));
        EXPECT_EQ(m.get(2)["name"].toString(), QStringLiteral("new*3"));
        EXPECT_EQ(m.get(2)["subTitle"].toString(), QStringLiteral("invited to join"));
        EXPECT_TRUE(m.get(2)["addContactOption"].toBool());
        EXPECT_FALSE(m.get(0)["addContactOption"].toBool());
        render(dialog, QStringLiteral("group-details-%1-%2").arg(c.type).arg(c.ownRole));
        QStringList warnings = takeWarnings();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();

        // The slots check the rights again, whatever the page offers.
        QMetaObject::invokeMethod(page, "signalAddToGroupFromContacts");
        EXPECT_EQ(dialog.state(), c.addShown ? 2 : 1);
        if (dialog.state() == 2)
            QMetaObject::invokeMethod(dialog.rootObject(), "signalDialogButton", Q_ARG(int, 1));
        EXPECT_EQ(dialog.state(), 1);
        QMetaObject::invokeMethod(page, "signalAdminMembers");
        EXPECT_EQ(dialog.state(), c.manageShown ? 3 : 1);
        if (dialog.state() == 3) {
            render(dialog, QStringLiteral("group-manage-members"));
            QMetaObject::invokeMethod(dialog.rootObject(), "signalDialogButton", Q_ARG(int, 1));
        }
        EXPECT_EQ(dialog.state(), 1);
        EXPECT_TRUE(dialog.isVisible());
    }
}

// Rights are taken again from every update of the shown group.
TEST_F(Dialogs, AGroupUpdateRefreshesTheRights)
{
    Group* g = makeGroup(801, 1, 100, {{"boss*1", 100}, {"m*2", 50}});
    GroupDetailsDialog dialog(window.get());
    ASSERT_TRUE(dialog.prepareGroup(g));
    dialog.show();
    QQuickItem* page = dialog.detailsPage();
    QMetaObject::invokeMethod(page, "signalAdminMembers");
    ASSERT_EQ(dialog.state(), 3);
    g->setRole(50);
    Q_EMIT gApp->signalGroupUpdate(g);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->property("havePermission").toBool(); }, 5000));
    EXPECT_EQ(dialog.state(), 1);
    EXPECT_FALSE(item(page, QStringLiteral("buttonRemoveMembers"))->isVisible());
    EXPECT_FALSE(item(page, QStringLiteral("buttonAddFromContacts"))->isVisible());
    // A renamed page with no right is not stored.
    page->setProperty("name", QStringLiteral("Hijacked"));
    QMetaObject::invokeMethod(dialog.rootObject(), "signalDialogButton", Q_ARG(int, 0));
    EXPECT_EQ(g->getName(), "Friends");

    g->setRole(100);
    GroupDetailsDialog again(window.get());
    ASSERT_TRUE(again.prepareGroup(g));
    again.show();
    QMetaObject::invokeMethod(again.detailsPage(), "setEditMode", Q_ARG(QVariant, 1));
    QMetaObject::invokeMethod(again.detailsPage(), "setEditMode", Q_ARG(QVariant, 0));
    // The mode change keeps the buttons bound to the rights.
    g->setRole(50);
    Q_EMIT gApp->signalGroupUpdate(g);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !again.detailsPage()->property("havePermission").toBool(); }, 5000));
    EXPECT_FALSE(item(again.detailsPage(), QStringLiteral("buttonAddFromContacts"))->isVisible());
}

TEST_F(Dialogs, AddFromContactsOffersTrustedContactsWithMembersLocked)
{
    SidebarFixture::contact("boss*1", 50, 1000, "Boss");
    SidebarFixture::contact("friend*2", 50, 1000, "Friend");
    SidebarFixture::contact("asked*3", 20, 1000, "Asked");
    SidebarFixture::contact("request*4", 11, 1000, "Request");
    Group* g = makeGroup(802, 0, 100, {{"boss*1", 100}});
    GroupDetailsDialog dialog(window.get());
    ASSERT_TRUE(dialog.prepareGroup(g));
    dialog.show();
    QMetaObject::invokeMethod(dialog.detailsPage(), "signalAddToGroupFromContacts");
    ASSERT_EQ(dialog.state(), 2);
    GroupMembersModel& m = dialog.membersModel();
    ASSERT_EQ(m.rowCount(), 2);
    EXPECT_EQ(m.get(0)["address"].toString(), QStringLiteral("boss*1"));
    EXPECT_TRUE(m.get(0)["selected"].toBool());
    EXPECT_TRUE(m.get(0)["immutable"].toBool());
    EXPECT_EQ(m.get(1)["address"].toString(), QStringLiteral("friend*2"));
    EXPECT_FALSE(m.get(1)["immutable"].toBool());
    EXPECT_EQ(item(dialog.detailsPage(), QStringLiteral("labelMembers"))->property("text").toString(),
              QStringLiteral("Select contacts to be added to the group"));
    EXPECT_TRUE(item(dialog.detailsPage(), QStringLiteral("listMembers"))->property("selectMode").toBool());
    settle();
    render(dialog, QStringLiteral("group-add-members"));
    QMetaObject::invokeMethod(dialog.rootObject(), "signalDialogButton", Q_ARG(int, 1));
    EXPECT_EQ(dialog.state(), 1);
    EXPECT_FALSE(item(dialog.detailsPage(), QStringLiteral("listMembers"))->property("selectMode").toBool());
    EXPECT_EQ(m.rowCount(), 1);
}

// A change that the client cannot store or send leaves the group as it was.
TEST_F(Dialogs, AFailedGroupUpdateRestoresTheRecordAndSaysSo)
{
    Group* g = makeGroup(803, 0, 100, {{"boss*1", 100}});
    GroupDetailsDialog dialog(window.get());
    ASSERT_TRUE(dialog.prepareGroup(g));
    dialog.show();
    g->setRemoved(true); // a removed group is never written again
    dialog.detailsPage()->setProperty("name", QStringLiteral("Renamed"));
    QMetaObject::invokeMethod(dialog.rootObject(), "signalDialogButton", Q_ARG(int, 0));
    EXPECT_EQ(g->getName(), "Friends");
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(Modal::shown().size(), 1u);
    EXPECT_EQ(Modal::shown()[0].text, QStringLiteral("The group could not be changed."));
}

TEST_F(Dialogs, CreationRefusesShortNamesAndAMissingType)
{
    GroupDetailsDialog dialog(window.get());
    ASSERT_TRUE(dialog.prepareCreate());
    dialog.show();
    settle(400);
    QQuickItem* page = dialog.pages().first();
    QQuickItem* root = qobject_cast<QQuickItem*>(dialog.rootObject());
    render(dialog, QStringLiteral("group-create"));
    (void)root;
    page->setProperty("groupName", QStringLiteral("ab"));
    QMetaObject::invokeMethod(dialog.rootObject(), "signalDialogButton", Q_ARG(int, 0));
    ASSERT_EQ(Modal::shown().size(), 1u);
    EXPECT_EQ(Modal::shown()[0].text, QStringLiteral("Please enter a group name with at least 3 characters"));
    page->setProperty("groupName", QString::fromUtf8("\xc3\xa4\xc3\xb6")); // two letters, four bytes
    QMetaObject::invokeMethod(dialog.rootObject(), "signalDialogButton", Q_ARG(int, 0));
    ASSERT_EQ(Modal::shown().size(), 2u);
    EXPECT_EQ(Modal::shown()[1].text, QStringLiteral("Please select which type of group to create"));
    EXPECT_EQ(item(page, QStringLiteral("busyIndicator"))->opacity(), 0.0);
    clickItem(dialog, item(page, QStringLiteral("groupType1")));
    EXPECT_EQ(page->property("groupType").toInt(), 1);
    QMetaObject::invokeMethod(dialog.rootObject(), "signalDialogButton", Q_ARG(int, 0));
    EXPECT_EQ(Modal::shown().size(), 2u);
    EXPECT_EQ(item(page, QStringLiteral("busyIndicator"))->opacity(), 1.0);
    EXPECT_TRUE(dialog.isVisible());
    // A group of another name does not move the dialog on.
    Group* other = SidebarFixture::group(900, "Another", 100);
    Q_EMIT window->signalGroupCreated(other);
    EXPECT_EQ(dialog.pages().size(), 1);
    settle();
    render(dialog, QStringLiteral("group-create-busy"));
}

// One creation per dialog, and only the group it asked for moves it on: not
// a group of a name refused before, nor one named like an internal marker.
TEST_F(Dialogs, CreationAsksOnceAndTakesOnlyTheGroupItAskedFor)
{
    GroupDetailsDialog dialog(window.get());
    ASSERT_TRUE(dialog.prepareCreate());
    dialog.show();
    QQuickItem* page = dialog.pages().first();
    Q_EMIT window->signalGroupCreated(SidebarFixture::group(910, "unset", 100));
    EXPECT_EQ(dialog.pages().size(), 1);
    page->setProperty("groupName", QStringLiteral("ab"));
    QMetaObject::invokeMethod(dialog.rootObject(), "signalDialogButton", Q_ARG(int, 0));
    ASSERT_EQ(Modal::shown().size(), 1u);
    Q_EMIT window->signalGroupCreated(SidebarFixture::group(911, "ab", 100));
    EXPECT_EQ(dialog.pages().size(), 1);

    EventQueue& events = gApp->client().eventQueue();
    const size_t before = events.size();
    page->setProperty("groupName", QStringLiteral("Team"));
    page->setProperty("groupType", 0);
    for (int press = 0; press < 3; ++press)
        QMetaObject::invokeMethod(dialog.rootObject(), "signalDialogButton", Q_ARG(int, 0));
    EXPECT_EQ(events.size(), before + 1);
    EXPECT_EQ(Modal::shown().size(), 1u);
    EXPECT_TRUE(dialog.isVisible());
    Q_EMIT window->signalGroupCreated(SidebarFixture::group(912, "unset", 100));
    EXPECT_EQ(dialog.pages().size(), 1);
    Group* team = SidebarFixture::group(913, "Team", 100);
    Q_EMIT window->signalGroupCreated(team);
    ASSERT_EQ(dialog.pages().size(), 2);
    EXPECT_EQ(dialog.group(), team);
    EXPECT_EQ(dialog.state(), 1);
    // A second group of the same name, after the first was taken, is not.
    Q_EMIT window->signalGroupCreated(SidebarFixture::group(914, "Team", 100));
    EXPECT_EQ(dialog.pages().size(), 2);
    EXPECT_EQ(dialog.group(), team);
}

// An update of the group while members are being removed keeps what the user
// unticked and ticks the new rows, so "OK" removes only the unticked.
TEST_F(Dialogs, AGroupUpdateWhileRemovingKeepsTheTicks)
{
    Group* g = makeGroup(820, 1, 100, {{"bob*1", 50}, {"carol*2", 10}, {"dave*3", 50}});
    GroupDetailsDialog dialog(window.get());
    ASSERT_TRUE(dialog.prepareGroup(g));
    dialog.show();
    QQuickItem* page = dialog.detailsPage();
    GroupMembersModel& m = dialog.membersModel();
    auto rowOf = [&](const char* address) {
        for (int row = 0; row < m.rowCount(); ++row)
            if (m.get(row)["address"].toString() == QLatin1String(address))
                return row;
        return -1;
    };
    auto ticked = [&](const char* address) { return m.get(rowOf(address))["selected"].toBool(); };
    QMetaObject::invokeMethod(page, "signalAdminMembers");
    ASSERT_EQ(dialog.state(), 3);
    QMetaObject::invokeMethod(page, "signalMemberList", Q_ARG(int, rowOf("dave*3")), Q_ARG(bool, false));

    // Carol accepts and Erin arrives: the list is filled again.
    g->findMemberByAddress("carol*2")->setRole(50);
    g->getOrAddMember("erin*4")->setRole(50);
    Q_EMIT gApp->signalGroupUpdate(g);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.rowCount() == 4; }, 5000));
    EXPECT_EQ(dialog.state(), 3);
    EXPECT_TRUE(item(page, QStringLiteral("listMembers"))->property("selectMode").toBool());
    EXPECT_TRUE(m.get(rowOf("carol*2"))["subTitle"].toString().isEmpty());
    EXPECT_TRUE(ticked("bob*1"));
    EXPECT_TRUE(ticked("carol*2"));
    EXPECT_FALSE(ticked("dave*3"));
    EXPECT_TRUE(ticked("erin*4"));

    // Dave leaves by himself: the rest keep their ticks.
    g->removeMember("dave*3");
    Q_EMIT gApp->signalGroupUpdate(g);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.rowCount() == 3; }, 5000));
    QMetaObject::invokeMethod(page, "signalMemberList", Q_ARG(int, rowOf("carol*2")), Q_ARG(bool, false));
    settle();
    render(dialog, QStringLiteral("group-manage-after-update"));
    takeAll();
    QMetaObject::invokeMethod(dialog.rootObject(), "signalDialogButton", Q_ARG(int, 0));
    QStringList log = takeAll();
    EXPECT_TRUE(log.contains(QStringLiteral("Remove: carol*2"))) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("Remove: ")).size(), 1);
    EXPECT_EQ(dialog.state(), 1);
}

// The group dialog's pages in English, German and French at the size they
// open with: every text whole and inside its box. The screenshots are kept.
TEST_F(Dialogs, TheGroupPagesShowEveryTextWholeInEachLanguage)
{
    SidebarFixture::contact("boss*1", 50, 1000, "Bernadette Administratorin");
    for (const char* locale : {"en_US", "de_DE", "fr_FR"}) {
        SCOPED_TRACE(locale);
        Translators translators(QString::fromLatin1(locale));
        const QString suffix = QLatin1Char('-') + QString::fromLatin1(locale).left(2);
        auto check = [&](DialogWindow& dialog, const QString& name) {
            settle(100);
            render(dialog, name + suffix);
            QStringList unfit = textsThatDoNotFit(qobject_cast<QQuickItem*>(dialog.rootObject()));
            EXPECT_TRUE(unfit.isEmpty()) << name.toStdString() << ":\n" << unfit.join(QLatin1Char('\n')).toStdString();
        };
        {
            GroupDetailsDialog dialog(window.get());
            ASSERT_TRUE(dialog.prepareCreate());
            dialog.show();
            ASSERT_TRUE(waitStackIdle(dialog));
            check(dialog, QStringLiteral("i18n-group-create"));
            QMetaObject::invokeMethod(dialog.pages().first(), "setBusy", Q_ARG(QVariant, QVariant(true)));
            check(dialog, QStringLiteral("i18n-group-create-busy"));
        }
        uint64_t id = 1000;
        for (int ownRole : {100, 50}) {
            Group* g = makeGroup(++id, 1, ownRole, {{"boss*1", 100}, {"m*2", 50}, {"new*3", 10}});
            GroupDetailsDialog dialog(window.get());
            ASSERT_TRUE(dialog.prepareGroup(g));
            dialog.show();
            ASSERT_TRUE(waitStackIdle(dialog));
            check(dialog, QStringLiteral("i18n-group-details-%1").arg(ownRole));
            if (ownRole < 100)
                continue;
            QMetaObject::invokeMethod(dialog.detailsPage(), "signalAddToGroupFromContacts");
            check(dialog, QStringLiteral("i18n-group-add-members"));
            QMetaObject::invokeMethod(dialog.rootObject(), "signalDialogButton", Q_ARG(int, 1));
            QMetaObject::invokeMethod(dialog.detailsPage(), "signalAdminMembers");
            check(dialog, QStringLiteral("i18n-group-manage-members"));
        }
    }
}

namespace {
// The rows, from the top to the bottom of the area, in which the two pictures
// differ: where a text drawn into an empty place has ink. Empty when none.
std::pair<int, int> differingRows(const QImage& a, const QImage& b, const QRect& area)
{
    int top = -1, bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
    return {top, bottom};
}

const QString kAccentedCapitals = QString::fromUtf8("\xc3\x84\xc3\x96\xc3\x9c\xc3\x89\xc3\x85"); // ÄÖÜÉÅ

// The height of the text's ink, from the pictures of the item with a blank
// and with the text.
int inkHeight(QQuickItem* shownIn, DialogWindow& window, QQuickItem* textItem, const QString& text)
{
    auto shot = [&](const QString& t) {
        textItem->setProperty("text", t);
        settle(30);
        return window.quickWidget()->grabFramebuffer();
    };
    // A blank keeps the item's height, so that nothing around it moves.
    QImage without = shot(QStringLiteral(" "));
    QImage with = shot(text);
    QRect area = shownIn->mapRectToScene(QRectF(0, 0, shownIn->width(), shownIn->height()))
                     .toAlignedRect()
                     .adjusted(0, -4, 0, 4)
                     .intersected(with.rect());
    std::pair<int, int> rows = differingRows(without, with, area);
    return rows.first < 0 ? 0 : rows.second - rows.first + 1;
}
} // namespace

// Capitals keep their accents in every text input and label of the dialogs:
// the ink of "ÄÖÜÉÅ" in each is as tall as in a plain text of the same font
// drawn with nothing around it. The pictures are kept.
TEST_F(Dialogs, EveryTextInputAndLabelShowsAccentedCapitalsWhole)
{
    struct Shown {
        DialogWindow* window;
        QString page;
        QString name;
    };
    DialogWindow reference(window.get());
    ASSERT_TRUE(reference.init(QStringLiteral("Reference"),
                               testPage(QStringLiteral("reference"),
                                        QStringLiteral("DialogPage { aButtons: []; resizable: false; minWidth: 400;"
                                                       " minHeight: 120\n"
                                                       "  Text { objectName: \"reference\"; x: 20; y: 40 } }\n"))));
    reference.show();
    DialogWindow blocks(window.get());
    QString page = testPage(
        QStringLiteral("capitals"),
        QStringLiteral(
            "DialogPage { aButtons: []; resizable: false; minWidth: 340; minHeight: 440\n"
            "  Column { spacing: 12; width: 300\n"
            "    DialogTextInput { objectName: \"input\"; width: 300 }\n"
            "    DialogTextInput { objectName: \"address\"; width: 300; enabled: false; font.weight: Font.DemiBold }\n"
            "    DialogLabel { objectName: \"label\"; width: 300 }\n"
            "    CheckBox { objectName: \"check\"; width: 300; indicator.width: 18; indicator.height: 18 }\n"
            "    DialogButton { objectName: \"button\"; highlighted: false; width: 120 }\n"
            "    DialogFlatButton { objectName: \"flat\"; width: 300 }\n"
            "    Label { objectName: \"plainLabel\"; width: 300 }\n"
            "    TextField { objectName: \"plainField\"; width: 300 }\n"
            "  } }\n"));
    ASSERT_TRUE(blocks.init(QStringLiteral("Capitals"), page));
    blocks.show();

    MyProfileDialog profile(window.get());
    ASSERT_TRUE(profile.prepare(&gApp->client()));
    profile.show();
    GroupDetailsDialog create(window.get());
    ASSERT_TRUE(create.prepareCreate());
    create.show();
    Group* g = makeGroup(1100, 1, 100, {{"boss*1", 100}});
    GroupDetailsDialog details(window.get());
    ASSERT_TRUE(details.prepareGroup(g));
    details.show();
    Contact* c = SidebarFixture::contact("capital*1", 50, 1000, "Name");
    ContactDetailsDialog contact(window.get());
    ASSERT_TRUE(contact.prepare(c));
    contact.show();
    const Shown cases[] = {
        {&blocks, QStringLiteral("blocks"), QStringLiteral("input")},
        {&blocks, QStringLiteral("blocks"), QStringLiteral("address")},
        {&blocks, QStringLiteral("blocks"), QStringLiteral("label")},
        {&blocks, QStringLiteral("blocks"), QStringLiteral("check")},
        {&blocks, QStringLiteral("blocks"), QStringLiteral("button")},
        {&blocks, QStringLiteral("blocks"), QStringLiteral("flat")},
        {&blocks, QStringLiteral("blocks"), QStringLiteral("plainLabel")},
        {&blocks, QStringLiteral("blocks"), QStringLiteral("plainField")},
        {&profile, QStringLiteral("profile"), QStringLiteral("inputName")},
        {&profile, QStringLiteral("profile"), QStringLiteral("inputAddress")},
        {&profile, QStringLiteral("profile"), QStringLiteral("checkSendUpdate")},
        {&create, QStringLiteral("group-create"), QStringLiteral("inputName")},
        {&details, QStringLiteral("group-details"), QStringLiteral("inputName")},
        {&details, QStringLiteral("group-details"), QStringLiteral("labelMembers")},
        {&details, QStringLiteral("group-details"), QStringLiteral("memberName")},
        {&details, QStringLiteral("group-details"), QStringLiteral("memberSubTitle")},
        {&contact, QStringLiteral("contact"), QStringLiteral("labelName")},
        {&contact, QStringLiteral("contact"), QStringLiteral("labelAddress")},
    };
    for (DialogWindow* w :
         {&reference, &blocks, static_cast<DialogWindow*>(&profile), static_cast<DialogWindow*>(&create),
          static_cast<DialogWindow*>(&details), static_cast<DialogWindow*>(&contact)})
        ASSERT_TRUE(waitStackIdle(*w));
    settle(300); // past the creation page's delayed focus
    QQuickItem* plainText = item(reference.pages().first(), QStringLiteral("reference"));
    ASSERT_NE(plainText, nullptr);
    const QString dir = QString::fromLocal8Bit(qgetenv("ORV_SCREENSHOT_DIR"));
    if (!dir.isEmpty())
        QDir().mkpath(dir);
    for (const Shown& shown : cases) {
        SCOPED_TRACE((shown.page + QLatin1Char('/') + shown.name).toStdString());
        QQuickItem* control = item(shown.window->pages().first(), shown.name);
        ASSERT_NE(control, nullptr);
        // No blinking cursor in the pictures.
        control->setFocus(false);
        control->setProperty("cursorVisible", false);
        const QFont font = control->property("font").value<QFont>();
        plainText->setProperty("font", font);
        const int expected = inkHeight(plainText, reference, plainText, kAccentedCapitals);
        ASSERT_GE(expected, font.pixelSize() * 2 / 3) << font.toString().toStdString();
        EXPECT_EQ(inkHeight(control, *shown.window, control, kAccentedCapitals), expected)
            << font.toString().toStdString();
        if (!dir.isEmpty())
            shown.window->quickWidget()->grabFramebuffer().save(dir + QStringLiteral("/capitals-") + shown.page +
                                                                QStringLiteral(".png"));
    }
}

// The main page's "Communicate in Groups" and the menu's "My Profile ..."
// open their dialogs.
TEST_F(Dialogs, TheMainWindowOpensTheProfileAndGroupDialogs)
{
    window->showMainPage();
    window->resize(754, 600);
    window->show();
    QCoreApplication::processEvents();
    QWidget* frame = window->findChild<QWidget*>(QStringLiteral("frameCreateGroup"));
    ASSERT_NE(frame, nullptr);
    Modal::clearShown();
    QTest::mouseClick(frame, Qt::LeftButton, Qt::NoModifier, frame->rect().center());
    ASSERT_EQ(Modal::shown().size(), 1u);
    EXPECT_EQ(Modal::shown()[0].className, QStringLiteral("GroupDetailsDialog"));
    EXPECT_EQ(Modal::shown()[0].title, QStringLiteral("Create a Group"));
    window->menuMyProfile();
    ASSERT_EQ(Modal::shown().size(), 2u);
    EXPECT_EQ(Modal::shown()[1].className, QStringLiteral("MyProfileDialog"));
    Group* g = SidebarFixture::group(990, "Club", 100);
    window->showGroupDetails(g);
    ASSERT_EQ(Modal::shown().size(), 3u);
    EXPECT_EQ(Modal::shown()[2].title, QStringLiteral("Group 'Club'"));
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    SidebarFixture::installLogCapture();
    WindowTestApp& app = startWindowTestApp(argc, argv);
    gApp = &app;
    SidebarFixture::openDatabase(app);
    return RUN_ALL_TESTS();
}
