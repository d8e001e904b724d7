#include "shell/WidgetMap.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QQuickItem>
#include <QQuickWidget>
#include <QVBoxLayout>

namespace {

QStringList mapLines(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The named items of a QML scene are listed in screen coordinates, hidden
// ones are left out, and a text property follows its item; text fields of
// widgets report what they hold.
TEST(WidgetMap, ListsQmlItemsAndTextFields)
{
    TempDir dir;
    const std::string qml = dir.file("page.qml");
    {
        QFile f(QString::fromStdString(qml));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("import QtQuick 2.9\n"
                "Rectangle {\n"
                "  width: 200; height: 100\n"
                "  Item { x: 10; y: 20\n"
                "    Text { objectName: \"caption\"; x: 5; y: 6; width: 50; height: 16; text: \"Hello\\nthere\" }\n"
                "  }\n"
                "  Rectangle { objectName: \"hiddenBox\"; visible: false; width: 10; height: 10 }\n"
                "  Rectangle { objectName: \"box\"; x: 100; y: 50; width: 30; height: 40; enabled: false }\n"
                "}\n");
    }
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* field = new QLineEdit(QStringLiteral("typed text"));
    field->setObjectName(QStringLiteral("field"));
    layout->addWidget(field);
    auto* view = new QQuickWidget;
    view->setResizeMode(QQuickWidget::SizeViewToRootObject);
    view->setSource(QUrl::fromLocalFile(QString::fromStdString(qml)));
    ASSERT_EQ(view->status(), QQuickWidget::Ready);
    layout->addWidget(view);
    window.move(40, 30);
    window.show();
    QApplication::processEvents();

    const std::string out = dir.file("widgets.txt");
    WidgetMap map(QString::fromStdString(out));
    map.write();
    const QStringList lines = mapLines(out);

    const QPoint origin = view->mapToGlobal(QPoint(0, 0));
    const QString caption = QStringLiteral("widget caption QQuickText %1 %2 50 16 1")
                                .arg(origin.x() + 15)
                                .arg(origin.y() + 26);
    const int at = lines.indexOf(caption);
    ASSERT_GE(at, 0) << lines.join('\n').toStdString();
    ASSERT_LT(at + 1, lines.size());
    EXPECT_EQ(lines[at + 1], QStringLiteral("text caption Hello there"));
    EXPECT_TRUE(lines.contains(QStringLiteral("widget box QQuickRectangle %1 %2 30 40 0")
                                   .arg(origin.x() + 100)
                                   .arg(origin.y() + 50)))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("hiddenBox")).isEmpty());
    EXPECT_TRUE(lines.contains(QStringLiteral("text field typed text")));
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the cases needs no display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
