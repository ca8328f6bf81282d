/*
 * Checks the appearance code at three levels: stored numbers turned into modes, the fixed light
 * and dark palettes, and the style, palette and colour scheme that applying a mode leaves on the
 * running application. Data-driven slots get their rows from the slot of the same name ending in
 * _data, which Qt Test calls first. The application's style and the state behind Appearance are
 * shared by the whole process. Slots that change them therefore begin from a known style and put
 * Fusion back at the end, and those that call apply() also reset Appearance before and after.
 */
#include "app/appearance.h"

#include "support/test_support.h"
#include "ui/text_colours.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>

namespace {

// A style that reports a Windows Vista name, which this machine cannot create.
class VistaNamedStyle : public QProxyStyle
{
public:
    // Fusion does the drawing, since it is built into Qt Widgets on every platform; the proxy
    // takes ownership of it.
    VistaNamedStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
        // A style built directly rather than by QStyleFactory has no name() of its own, so this
        // object name is what styleName() falls back to.
        setObjectName(QStringLiteral("WindowsVista"));
    }
};

// Styles made by the factory report a lower-case name(), hence "fusion" and "windows" in the
// comparisons below. The fallback keeps its letter case, hence "WindowsVista".
QString styleName()
{
    const QStyle *style = QApplication::style();
    return style->name().isEmpty() ? style->objectName() : style->name();
}

} // namespace

class TestAppearance : public QObject
{
    Q_OBJECT

private slots:
    void fromSetting_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("mode");
        QTest::newRow("0 system") << 0 << int(AppearanceMode::System);
        QTest::newRow("1 light") << 1 << int(AppearanceMode::Light);
        QTest::newRow("2 dark") << 2 << int(AppearanceMode::Dark);
        // Numbers outside 0 to 2, above or below, must read as System, so a damaged setting still
        // gives a usable mode.
        QTest::newRow("7 system") << 7 << int(AppearanceMode::System);
        QTest::newRow("-1 system") << -1 << int(AppearanceMode::System);
    }

    void fromSetting()
    {
        QFETCH(int, value);
        QFETCH(int, mode);
        QCOMPARE(int(Appearance::fromSetting(value)), mode);
        // The round trip starts from the expected mode, not the stored value: for the row with 7
        // it feeds in 0 and wants 0 back. An out-of-range number is not expected to survive.
        QCOMPARE(Appearance::toSetting(Appearance::fromSetting(mode)), mode);
    }

    void darkPaletteTable_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("role");
        QTest::addColumn<QColor>("colour");
        const QList<QPair<QPalette::ColorRole, QColor>> all = {
            {QPalette::Window, QColor(0x2D2D2D)},
            {QPalette::WindowText, QColor(0xE6E6E6)},
            {QPalette::Base, QColor(0x1E1E1E)},
            {QPalette::AlternateBase, QColor(0x272727)},
            {QPalette::ToolTipBase, QColor(0x3A3A3A)},
            {QPalette::ToolTipText, QColor(0xE6E6E6)},
            {QPalette::PlaceholderText, QColor(0x808080)},
            {QPalette::Text, QColor(0xE6E6E6)},
            {QPalette::Button, QColor(0x353535)},
            {QPalette::ButtonText, QColor(0xE6E6E6)},
            {QPalette::BrightText, QColor(0xFF5555)},
            {QPalette::Link, QColor(0x5DA9F5)},
            {QPalette::LinkVisited, QColor(0xB18CE6)},
            {QPalette::Highlight, QColor(0x2B74C4)},
            {QPalette::HighlightedText, QColor(Qt::white)},
            {QPalette::Light, QColor(0x4A4A4A)},
            {QPalette::Midlight, QColor(0x404040)},
            {QPalette::Mid, QColor(0x8F8F8F)},
            {QPalette::Dark, QColor(0x1A1A1A)},
            {QPalette::Shadow, QColor(Qt::black)},
        };
        // Only these roles differ when disabled. Highlight, for example, is 0x2B74C4 in Active and
        // Inactive but 0x505050 in Disabled, while Window stays 0x2D2D2D in all three groups.
        const QList<QPair<QPalette::ColorRole, QColor>> disabled = {
            {QPalette::WindowText, QColor(0x808080)},      {QPalette::Text, QColor(0x808080)},
            {QPalette::ButtonText, QColor(0x808080)},      {QPalette::Highlight, QColor(0x505050)},
            {QPalette::HighlightedText, QColor(0x808080)},
        };
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            for (const auto &[role, colour] : all) {
                QColor expected = colour;
                for (const auto &[dRole, dColour] : disabled) {
                    if (group == QPalette::Disabled && dRole == role)
                        expected = dColour;
                }
                // 3 groups times 20 roles give 60 rows; the two numbers keep each row name unique.
                QTest::addRow("group %d role %d", int(group), int(role))
                    << int(group) << int(role) << expected;
            }
        }
    }

    // Every group holds the table's colours, fully opaque; Disabled rows override.
    void darkPaletteTable()
    {
        QFETCH(int, group);
        QFETCH(int, role);
        QFETCH(QColor, colour);
        const QColor actual =
            Appearance::darkPalette().color(QPalette::ColorGroup(group), QPalette::ColorRole(role));
        QCOMPARE(actual, colour);
        // The QColor constructor taking an RGB number ignores the alpha byte, so the expected
        // colours are opaque although their literals have none.
        QCOMPARE(actual.alpha(), 255);
    }

    void darkPaletteIsDarkAndLightIsNot()
    {
        QVERIFY(TextColours::isDark(Appearance::darkPalette()));
        QVERIFY(!TextColours::isDark(Appearance::lightPalette()));
        // The factory hands the new style to the caller, who must delete it.
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        QCOMPARE(Appearance::lightPalette(), fusion->standardPalette());
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        // The accent stays the platform's.
        QCOMPARE(Appearance::darkPalette().color(QPalette::Accent),
                 QPalette().color(QPalette::Accent));
#endif
    }

    // The style each mode asks for: an empty result keeps the current one.
    void wantedStyle_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("expected");
        // The Vista name must match in any letter case, so three spellings are tried.
        QTest::newRow("dark on windowsvista") << 2 << "windowsvista"
                                              << "Fusion";
        QTest::newRow("dark on WindowsVista") << 2 << "WindowsVista"
                                              << "Fusion";
        QTest::newRow("dark on WINDOWSVISTA") << 2 << "WINDOWSVISTA"
                                              << "Fusion";
        QTest::newRow("dark on fusion") << 2 << "Fusion"
                                        << "";
        // "Windows" is only the beginning of the Vista name; a prefix match would wrongly replace
        // it.
        QTest::newRow("dark on windows") << 2 << "Windows"
                                         << "";
        // "startup" is the made-up start-up style that wantedStyle() passes as third argument;
        // seeing it come back shows that the argument is used rather than a fixed name.
        QTest::newRow("light returns") << 1 << "Fusion"
                                       << "startup";
        QTest::newRow("system returns") << 0 << "Fusion"
                                        << "startup";
    }

    void wantedStyle()
    {
        QFETCH(int, mode);
        QFETCH(QString, current);
        QFETCH(QString, expected);
        QCOMPARE(Appearance::wantedStyle(AppearanceMode(mode), current, QStringLiteral("startup")),
                 expected);
    }

    void switchStyleRule()
    {
        // Fusion has to be current first, or the "fUsIoN" call would be a real switch instead of a
        // request for the style already in use.
        QApplication::setStyle(QStringLiteral("Fusion"));
        QVERIFY(!Appearance::switchStyle(QString()));
        QVERIFY(!Appearance::switchStyle(QStringLiteral("fUsIoN")));
        QVERIFY(!Appearance::switchStyle(QStringLiteral("NoSuchStyle")));
        // The three refused requests (empty, already current, unknown) must also leave the style
        // untouched.
        QCOMPARE(styleName(), QStringLiteral("fusion"));
        QVERIFY(Appearance::switchStyle(QStringLiteral("Windows")));
        QCOMPARE(styleName(), QStringLiteral("windows"));
        QApplication::setStyle(QStringLiteral("Fusion"));
    }

    // Dark leaves a Windows Vista style for Fusion; Light and System go back to it.
    void applyFollowsTheStartupStyle()
    {
        // The reset makes the next apply() record the style current at that moment as the start-up
        // style. Without it, one left from an earlier slot could be used.
        Appearance::resetForTests();
        // setStyle() takes ownership, and the object is deleted once Dark installs Fusion, so this
        // pointer must not be used after that.
        auto *vista = new VistaNamedStyle;
        QApplication::setStyle(vista);
        QCOMPARE(styleName(), QStringLiteral("WindowsVista"));
        Appearance::apply(AppearanceMode::Dark);
        QCOMPARE(Appearance::startupStyle(), QStringLiteral("WindowsVista"));
        QCOMPARE(styleName(), QStringLiteral("fusion"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0x2D2D2D));
        QCOMPARE(Appearance::requestedColorScheme(), Appearance::ColorScheme::Dark);
        // The start-up style cannot be created here, so Light changes nothing of the style.
        Appearance::apply(AppearanceMode::Light);
        QCOMPARE(styleName(), QStringLiteral("fusion"));

        // A second round with a start-up style that can be created, so that going back to it can
        // be observed.
        Appearance::resetForTests();
        QApplication::setStyle(QStringLiteral("Windows"));
        Appearance::apply(AppearanceMode::Dark);
        QCOMPARE(styleName(), QStringLiteral("windows")); // not a Vista style: kept
        // Set behind Appearance's back: Dark kept Windows, so without this there would be nothing
        // for System to switch back from. The same is done before Light below.
        QApplication::setStyle(QStringLiteral("Fusion"));
        Appearance::apply(AppearanceMode::System);
        QCOMPARE(styleName(), QStringLiteral("windows"));
        // Unknown leaves the choice between light and dark to the platform.
        QCOMPARE(Appearance::requestedColorScheme(), Appearance::ColorScheme::Unknown);
        QVERIFY(!TextColours::isDark(QApplication::palette()));
        QApplication::setStyle(QStringLiteral("Fusion"));
        Appearance::apply(AppearanceMode::Light);
        QCOMPARE(styleName(), QStringLiteral("windows"));
        QCOMPARE(Appearance::requestedColorScheme(), Appearance::ColorScheme::Light);
        Appearance::resetForTests();
        QApplication::setStyle(QStringLiteral("Fusion"));
    }

    // Light on a dark platform installs Fusion's light palette; on a light one it keeps
    // the platform's.
    void lightOnADarkPlatform()
    {
        Appearance::resetForTests();
        QApplication::setStyle(QStringLiteral("Windows"));
        // Stands in for a desktop with a dark theme, whatever the test machine uses.
        Appearance::setPlatformPaletteSource([] { return Appearance::darkPalette(); });
        Appearance::apply(AppearanceMode::Light);
        QCOMPARE(QApplication::palette(), Appearance::lightPalette());
        // A non-zero mask means that roles were set explicitly, so the palette was installed by
        // the program and is not just inherited.
        QVERIFY(QApplication::palette().resolveMask() != 0);

        Appearance::setPlatformPaletteSource({});
        // Dark goes first so that there is a program palette for Light to take away again.
        Appearance::apply(AppearanceMode::Dark);
        Appearance::apply(AppearanceMode::Light);
        // The reset platform palette stays: nothing of it is set by the program.
        QCOMPARE(QApplication::palette().resolveMask(), QPalette::ResolveMask(0));
        // Holds only where the test's own platform palette is light.
        QVERIFY(!TextColours::isDark(QApplication::palette()));
        Appearance::resetForTests();
        QApplication::setStyle(QStringLiteral("Fusion"));
    }
};

PELORIN_TEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
