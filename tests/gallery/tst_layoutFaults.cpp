// The gallery's layout check on small scenes: what it must find, and what
// it must let pass.
#include "layoutFaults.h"
#include "testMain.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>

#include <memory>

// Each row is a fragment of QML that findings() puts into a 200x200 item, shows in a window of the
// same size and hands to layoutFaults(). Rows with a finding text expect at least one line, and
// that text in every line; rows with an empty one expect no lines. Most faults have a near twin
// among the passing rows, which marks where the check has to stop.
class TestLayoutFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findings_data()
    {
        QTest::addColumn<QString>("scene");
        // A part of every line the check gives; none when empty.
        QTest::addColumn<QString>("finding");

        // Property fragments, put in at the %1 of the scenes that need an overlong text or an
        // icon.
        const QString longLine = QStringLiteral("text: \"A line far too long for its box\"");
        const QString icon = QStringLiteral("source: \"qrc:/icons/check.svg\"");

        QTest::newRow("text cut by its own box")
            << QStringLiteral("Text { width: 60; clip: true; %1 }").arg(longLine) << "is cut off by its own box";
        QTest::newRow("text cut by a clipping item")
            << QStringLiteral("Item { objectName: \"box\"; width: 60; height: 40; clip: true; Text { %1 } }").arg(longLine)
            << "is cut off by box";
        // Starts at 150 in a window 200 wide, so only 50 pixels are left for the line.
        QTest::newRow("text cut by the window's edge")
            << QStringLiteral("Text { x: 150; %1 }").arg(longLine) << "is cut off by the window's edge";
        // Without an elide mode the words after the first line just vanish, and a reader gets no
        // hint that there were more.
        QTest::newRow("text cut at its line limit")
            << QStringLiteral("Text { width: 80; wrapMode: Text.Wrap; maximumLineCount: 1; %1 }").arg(longLine)
            << "is cut at its line limit without an ellipsis";
        QTest::newRow("text past its card")
            << QStringLiteral("Rectangle { objectName: \"card\"; width: 40; height: 30; color: \"#eeeeee\";"
                              " Text { text: \"A long label\" } }")
            << "runs past its card card";
        // The image spans 20 to 60 on a card that ends at 40. This card has a border and no fill
        // colour set, unlike the filled one above.
        QTest::newRow("image past its card")
            << QStringLiteral("Rectangle { objectName: \"card\"; width: 40; height: 40; border.color: \"#888888\";"
                              " Image { x: 20; width: 40; height: 40; %1 } }")
                   .arg(icon)
            << "runs past its card card";
        // Reaches from 180 to 220, so half of the icon lies outside.
        QTest::newRow("image past the window's edge")
            << QStringLiteral("Image { x: 180; width: 40; height: 40; %1 }").arg(icon)
            << "is cut off by the window's edge";
        // The same pair in both drawing orders, here and in the next row: a text and an icon that
        // share space are a fault whichever is on top.
        QTest::newRow("icon over text")
            << QStringLiteral("Text { text: \"Label\" } Image { x: 6; width: 20; height: 20; %1 }").arg(icon)
            << "overlaps";
        QTest::newRow("text over an icon")
            << QStringLiteral("Image { x: 6; width: 20; height: 20; %1 } Text { text: \"Label\" }").arg(icon)
            << "overlaps";
        // Siblings without a z value are painted in the order they are declared, so the rectangle
        // hides the start of the label. The passing row with the two swapped shows that the order
        // decides here.
        QTest::newRow("rectangle drawn over text")
            << QStringLiteral("Text { text: \"Label\" } Rectangle { width: 30; height: 30; color: \"black\" }")
            << "is drawn over";

        QTest::newRow("elided text") << QStringLiteral("Text { width: 60; elide: Text.ElideRight; %1 }").arg(longLine)
                                     << QString();
        // The text ends exactly where the clipping card does, at 60. Touching the edge must not
        // count as being cut.
        QTest::newRow("elided text in a clipping card")
            << QStringLiteral("Rectangle { width: 60; height: 30; clip: true; color: \"white\";"
                              " Text { width: 60; elide: Text.ElideRight; %1 } }")
                   .arg(longLine)
            << QString();
        QTest::newRow("text and icon on their card")
            << QStringLiteral("Rectangle { width: 160; height: 40; color: \"white\"; radius: 8;"
                              " Image { x: 8; y: 8; width: 22; height: 22; %1 }"
                              " Text { x: 38; y: 10; text: \"Label\" } }")
                   .arg(icon)
            << QString();
        // The inner box has the colour of what lies behind it, so no card edge is visible for the
        // label to run past.
        QTest::newRow("text past a box of its backdrop's colour")
            << QStringLiteral("Rectangle { anchors.fill: parent; color: \"#eeeeee\";"
                              " Rectangle { width: 40; height: 30; color: \"#eeeeee\"; Text { text: \"A long label\" } } }")
            << QString();
        QTest::newRow("text over a rectangle drawn before it")
            << QStringLiteral("Rectangle { width: 30; height: 30; color: \"black\" } Text { text: \"Label\" }")
            << QString();
        // The alpha is 0x20, or 32 of 255, about 13 percent: the label stays readable through it.
        QTest::newRow("text under a faint tint")
            << QStringLiteral("Text { text: \"Label\" } Rectangle { width: 30; height: 30; color: \"#20000000\" }")
            << QString();
        // Twenty rows of 30 make 600 pixels in a view of 100, so the row from 90 to 120 is cut at
        // the bottom edge, as is normal while scrolling.
        QTest::newRow("rows of a clipping list that scrolls")
            << QStringLiteral("Rectangle { width: 200; height: 100; color: \"white\";"
                              " ListView { anchors.fill: parent; clip: true; model: 20;"
                              " delegate: Text { height: 30; text: \"Row \" + index } } }")
            << QString();
        // Scrolled by 10, the first line starts at -10 and is cut at the top, so both edges of the
        // view are covered.
        QTest::newRow("a scrolled flickable")
            << QStringLiteral("Flickable { width: 200; height: 60; clip: true; contentHeight: 300; contentY: 10;"
                              " Repeater { model: 10; Text { y: index * 30; text: \"Line \" + index } } }")
            << QString();
        // The list spans 160 to 260 and does not clip, so here it is the window that cuts the
        // rows.
        QTest::newRow("a list running past the window's edge")
            << QStringLiteral("ListView { y: 160; width: 200; height: 100; model: 10;"
                              " delegate: Text { height: 30; text: \"Row \" + index } }")
            << QString();
        // The ring is drawn after the label, covers it and is about half opaque, so under another
        // name it would be a candidate for a finding. Its inner text checks that what the ring
        // holds is left out too.
        QTest::newRow("a focus ring around a control")
            << QStringLiteral("Text { x: 20; y: 20; text: \"Label\" }"
                              " Rectangle { objectName: \"focusRing\"; x: 16; y: 16; width: 60; height: 28;"
                              " color: \"#80000000\"; border.width: 2; Text { text: \"Ring\" } }")
            << QString();
    }

    void findings()
    {
        QFETCH(QString, scene);
        QFETCH(QString, finding);
        // The locals are destroyed in reverse order: the window, then the scene, then the
        // component and the engine. The scene must not outlive the engine that created it.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\nItem { width: 200; height: 200; %1 }").arg(scene).toUtf8(),
                          QUrl(QStringLiteral("qrc:/tst_layoutFaults/Scene.qml")));
        const std::unique_ptr<QObject> root(component.create());
        // A mistake in a row's QML gives a null root here, and errorString() says what is wrong
        // with it.
        QVERIFY2(root, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(200, 200);
        // Sets the visual parent only; the unique_ptr remains the owner of the scene.
        qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Text layout, anchoring and list rows may be settled only in the polish step, so
        // measuring earlier could read sizes that are not final.
        QVERIFY(QQuickTest::qWaitForPolish(&window));

        const QStringList lines = layoutFaults(window.contentItem());
        const QString all = lines.join(QLatin1Char('\n'));
        if (finding.isEmpty()) {
            QVERIFY2(lines.isEmpty(), qPrintable(all));
            return;
        }
        QVERIFY2(!lines.isEmpty(), "nothing found");
        // Every line has to match, so a scene that also sets off a different finding fails. The
        // message holds all lines, to show which one was unexpected.
        for (const QString& line : lines)
            QVERIFY2(line.contains(finding), qPrintable(all));
    }
};

NUVREL_TEST_MAIN(TestLayoutFaults)
#include "tst_layoutFaults.moc"
