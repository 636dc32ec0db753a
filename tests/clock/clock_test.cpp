/*
 * Tests the Clock control as the one child of a host QWidget: the fixture shares the host platform
 * with the control, fixes a US English locale and holds the time at 15:07:09, so the label's text
 * is known in advance. The tests drive the control through its setters, its puts by dispatch id,
 * the bag's ReadProperties and WriteProperties, and direct Timer_Timer calls that each run one
 * refresh. They check the defaults, the refresh timer under Enabled, that only changed properties
 * are saved, that a load succeeds or fails as a whole, the refusal of TimeFormat at run time,
 * PropertyChanged, the mapping of OLE colours onto the palette, painting, and relayed mouse and
 * Change events.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "tests/support/ErrorOf.h"
#include "clock/Clock.h"
#include "clock/TickfaceHostPlatform.h"
#include "common/Error.h"
#include "platform/Locale.h"
#include "tests/support/ManualClock.h"

using namespace Tickface;

namespace {

class ClockTest : public ::testing::Test {
protected:
    // The control reads the host's manual clock and locale, as the main window shares them.
    void SetUp() override {
        // The host's services are shared first, so the locale set next is the one the control
        // formats with.
        ShareHostPlatform();
        platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // Undoes SetUp in reverse: the locale is reset and the host services are unhooked, so no later
    // test reads this fixture's time or locale.
    void TearDown() override {
        platform::ResetLocale();
        SetHostServices(nullptr);
    }

    // A host window with one control, as the main window holds it.
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    // A raw pointer, because the host widget owns the control as its Qt child and deletes it with
    // itself. Members are built in declaration order, so host exists when this initialiser runs.
    Clock* clock = new Clock(host.get());
    // The control takes its time from this clock: the tests show 15:07:09 as 03:07:09 PM and move
    // it on with Advance.
    movanta::test::ManualClock time{QDateTime(QDate(2026, 3, 14), QTime(15, 7, 9))};
};

// The saved properties of the main window's control.
PropertyBag MainWindowBag() {
    // Only four properties are stored, and everything else stays at its default. ForeColor
    // 16777215 is 0xFFFFFF, and BackColor 0 differs from the system-colour default, so both are
    // written back on save.
    PropertyBag bag;
    bag.WriteProperty("BackColor", 0u);
    bag.WriteProperty("Font", QFont("Verdana", 12, QFont::Bold));
    bag.WriteProperty("ForeColor", 16777215u);
    bag.WriteProperty("TimeFormat", QString("HH:MM AM/PM"));
    return bag;
}

using movanta::test::ErrorOf;

// Renders the widget into an image and reads one pixel, in the widget's own coordinates.
QColor PixelAt(QWidget* w, QPoint p) { return w->grab().toImage().pixelColor(p); }

}  // namespace

TEST_F(ClockTest, NewControlHasItsDefaultsAndShowsTheTimeAfterTheFirstTick) {
    QLabel* label = clock->TimeLabel();
    // The label sits at the corner at 273 x 33, while the size hint is 271 x 30, so a larger
    // control has area beside the label.
    EXPECT_EQ(label->geometry(), QRect(0, 0, 273, 33));
    EXPECT_EQ(clock->sizeHint(), QSize(271, 30));
    EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
    // No text until the first refresh; the 500 ms timer is already running after construction.
    EXPECT_TRUE(label->text().isEmpty());
    EXPECT_EQ(clock->RefreshTimer()->interval(), 500);
    EXPECT_TRUE(clock->RefreshTimer()->isActive());

    EXPECT_FALSE(clock->AutoSize());
    // The default colours are system-colour values with the high bit set, not plain RGB.
    EXPECT_EQ(clock->BackColor(), 0x8000000Fu);
    EXPECT_EQ(clock->BackStyle(), 1);
    EXPECT_EQ(clock->BorderStyle(), 0);
    EXPECT_TRUE(clock->Enabled());
    EXPECT_EQ(clock->Font(), host->font());
    EXPECT_FALSE(clock->FontStrikethru());
    EXPECT_FALSE(clock->FontUnderline());
    EXPECT_EQ(clock->ForeColor(), 0x80000012u);

    // Before this call TimeFormat holds no value, which the load-failure test checks on a new
    // control; InitProperties gives it HH:MM:SS AM/PM.
    clock->InitProperties();
    EXPECT_EQ(clock->TimeFormat(), QVariant(QString("HH:MM:SS AM/PM")));
    // The timer itself refreshes the label, from the time source.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !label->text().isEmpty(); }, 5000));
    EXPECT_EQ(label->text(), "03:07:09 PM");
}

TEST_F(ClockTest, DisabledKeepsTheLastTextAndEnabledRefreshesAgain) {
    clock->InitProperties();
    // Timer_Timer runs one refresh at once, without waiting for the timer.
    clock->Timer_Timer();
    EXPECT_EQ(clock->TimeLabel()->text(), "03:07:09 PM");
    clock->SetEnabled(false);
    EXPECT_FALSE(clock->Enabled());
    // Disabling stops the timer, so moving the time on by 61 seconds leaves the old text.
    EXPECT_FALSE(clock->RefreshTimer()->isActive());
    time.Advance(61000);
    EXPECT_EQ(clock->TimeLabel()->text(), "03:07:09 PM");
    clock->SetEnabled(true);
    EXPECT_TRUE(clock->RefreshTimer()->isActive());
    // Enabling restarts the timer, and the next refresh shows 15:07:09 plus 61 seconds, which is
    // 03:08:10 PM.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock->TimeLabel()->text() == "03:08:10 PM"; }, 5000));
}

TEST_F(ClockTest, MainWindowPropertiesLoadAndSaveBackAsTheyWere) {
    clock->ReadProperties(MainWindowBag());
    EXPECT_EQ(clock->BackColor(), 0u);
    EXPECT_EQ(clock->ForeColor(), 0xFFFFFFu);
    EXPECT_EQ(clock->Font().family(), "Verdana");
    EXPECT_EQ(clock->Font().pointSize(), 12);
    EXPECT_TRUE(clock->Font().bold());
    EXPECT_TRUE(clock->Enabled());
    clock->Timer_Timer();
    // The main window's HH:MM AM/PM pattern leaves the seconds out.
    EXPECT_EQ(clock->TimeLabel()->text(), "03:07 PM");

    PropertyBag saved;
    clock->WriteProperties(saved);
    // Only the four properties that differ from their defaults are written, in this order.
    EXPECT_EQ(saved.Names(), QStringList({"BackColor", "Font", "ForeColor", "TimeFormat"}));
    EXPECT_EQ(saved, MainWindowBag());

    // A newly placed control saves nothing at all.
    Clock fresh(host.get());
    fresh.InitProperties();
    PropertyBag none;
    fresh.WriteProperties(none);
    EXPECT_TRUE(none.IsEmpty()) << none.Names().join(",").toStdString();
}

TEST_F(ClockTest, EveryPropertyRoundTripsThroughTheBag) {
    // Designer mode first, because TimeFormat is refused at run time, as a later test shows.
    clock->SetUserMode(false);
    clock->SetAutoSize(true);
    clock->SetBackColor(RGB(0, 91, 138));
    clock->SetBackStyle(0);
    clock->SetBorderStyle(1);
    clock->SetEnabled(false);
    clock->SetFont(QFont("DejaVu Sans", 9));
    clock->SetFontStrikethru(true);
    clock->SetFontUnderline(true);
    clock->SetForeColor(0x80000005u);
    clock->SetTimeFormat(QString("HH:MM"));
    PropertyBag saved;
    clock->WriteProperties(saved);
    EXPECT_EQ(saved.Names(), QStringList({"AutoSize", "BackColor", "BackStyle", "BorderStyle", "Enabled", "Font",
                                          "FontStrikethru", "FontUnderline", "ForeColor", "TimeFormat"}));

    Clock loaded(host.get());
    // The spy is attached before loading, so any PropertyChanged from ReadProperties would be
    // counted.
    QSignalSpy changed(&loaded, &Clock::PropertyChanged);
    loaded.ReadProperties(saved);
    EXPECT_EQ(changed.count(), 0);  // loading is no change to save
    EXPECT_TRUE(loaded.AutoSize());
    EXPECT_EQ(loaded.BackColor(), RGB(0, 91, 138));
    EXPECT_EQ(loaded.BackStyle(), 0);
    // BackStyle 0 turns off the label's background fill, BorderStyle 1 gives the label a box
    // frame, and Enabled false stops the timer.
    EXPECT_FALSE(loaded.TimeLabel()->autoFillBackground());
    EXPECT_EQ(loaded.BorderStyle(), 1);
    EXPECT_EQ(loaded.TimeLabel()->frameShape(), QFrame::Box);
    EXPECT_FALSE(loaded.Enabled());
    EXPECT_FALSE(loaded.RefreshTimer()->isActive());
    EXPECT_EQ(loaded.Font().family(), "DejaVu Sans");
    EXPECT_TRUE(loaded.FontStrikethru());
    EXPECT_TRUE(loaded.FontUnderline());
    EXPECT_EQ(loaded.ForeColor(), 0x80000005u);
    EXPECT_EQ(loaded.TimeFormat(), QVariant(QString("HH:MM")));
    PropertyBag again;
    loaded.WriteProperties(again);
    EXPECT_EQ(again, saved);

    // Saving onto a bag that holds older values drops the ones now at their default.
    Clock plain(host.get());
    plain.InitProperties();
    // again still holds the ten saved values. plain is at every default, so WriteProperties
    // removes each of them and leaves the bag empty.
    plain.WriteProperties(again);
    EXPECT_TRUE(again.IsEmpty()) << again.Names().join(",").toStdString();
}

TEST_F(ClockTest, SavedValuesAreConvertedAndABadOneFailsTheWholeLoad) {
    PropertyBag text;
    // Values stored as text or plain numbers are converted on load: True becomes a boolean, the
    // integer 0 becomes false, a font string becomes a font, and &HFFFFFF is read as hex.
    text.WriteProperty("AutoSize", QString("True"));
    // -2147483633 plus 4294967296 is 2147483663, which is 0x8000000F.
    text.WriteProperty("BackColor", QString("-2147483633"));  // the signed form of &H8000000F
    text.WriteProperty("BackStyle", QString("0"));
    text.WriteProperty("Enabled", 0);
    text.WriteProperty("Font", QFont("Verdana", 12, QFont::Bold).toString());
    text.WriteProperty("ForeColor", QString("&HFFFFFF"));
    clock->ReadProperties(text);
    EXPECT_TRUE(clock->AutoSize());
    EXPECT_EQ(clock->BackColor(), 0x8000000Fu);
    EXPECT_EQ(clock->BackStyle(), 0);
    EXPECT_FALSE(clock->Enabled());
    EXPECT_EQ(clock->Font().family(), "Verdana");
    EXPECT_EQ(clock->ForeColor(), 0xFFFFFFu);

    struct {
        const char* key;
        QVariant value;
        long error;
    } const bad[] = {
        {"BackColor", QString("red"), vbErrTypeMismatch},
        {"ForeColor", 5000000000LL, vbErrOverflow},
        {"BackColor", 0x800000FFu, 380},  // no such system colour
        {"BorderStyle", 70000, vbErrOverflow},
        {"BackStyle", 2, 380},
        {"Enabled", QString("maybe"), vbErrTypeMismatch},
        {"Font", QVariant::fromValue(QSize(1, 1)), vbErrTypeMismatch},
    };
    for (const auto& b : bad) {
        // Each case gets a new control and the main window's bag with one value replaced or added,
        // so no failed load carries over into the next case.
        Clock c(host.get());
        PropertyBag bag = MainWindowBag();
        bag.WriteProperty(b.key, b.value);
        EXPECT_EQ(ErrorOf([&] { c.ReadProperties(bag); }), b.error) << b.key;
        // Nothing of the bag was applied.
        EXPECT_EQ(c.BackColor(), kSystemButtonFace) << b.key;
        EXPECT_EQ(c.Font(), host->font()) << b.key;
        EXPECT_FALSE(c.TimeFormat().isValid()) << b.key;
    }
}

TEST_F(ClockTest, TimeFormatIsRefusedWhileTheHostRuns) {
    // After construction the control runs in user mode, so the pattern change below is refused.
    clock->ReadProperties(MainWindowBag());
    QSignalSpy changed(clock, &Clock::PropertyChanged);
    try {
        clock->SetTimeFormat(QString("HH:MM:SS"));
        FAIL() << "no error";
    } catch (const VbError& e) {
        // The error carries number 382, this description and the control's source name.
        EXPECT_EQ(e.Number(), 382);
        EXPECT_EQ(e.Description(), "'Item' property cannot be set at run time");
        EXPECT_EQ(e.Source(), "Tickface.Clock");
    }
    // The put by dispatch id is refused the same way, and neither attempt announces a change.
    EXPECT_EQ(ErrorOf([&] { clock->SetPropertyById(DISPID_TimeFormat, QString("HH")); }), 382);
    EXPECT_EQ(changed.count(), 0);
    clock->Timer_Timer();
    // The label still uses the loaded HH:MM AM/PM pattern.
    EXPECT_EQ(clock->TimeLabel()->text(), "03:07 PM");

    // In the designer the pattern is taken, announced and shown at the next tick.
    clock->SetUserMode(false);
    clock->SetTimeFormat(QString("HH:MM:SS"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "TimeFormat");
    clock->Timer_Timer();
    // Without AM/PM the hour runs from 0 to 23, so 15:07:09 shows as it is.
    EXPECT_EQ(clock->TimeLabel()->text(), "15:07:09");
}

TEST_F(ClockTest, EveryPutByIdAnnouncesItsProperty) {
    clock->SetUserMode(false);
    struct {
        int32_t id;
        QVariant value;
        const char* name;
    } const puts[] = {
        {DISPID_AutoSize, true, "AutoSize"},
        {DISPID_BackColor, 460725, "BackColor"},
        {DISPID_BackStyle, 0, "BackStyle"},
        {DISPID_BorderStyle, 1, "BorderStyle"},
        {DISPID_Enabled, false, "Enabled"},
        {DISPID_Font, QFont("Verdana", 12), "Font"},
        {DISPID_FontStrikethru, true, "FontStrikethru"},
        {DISPID_FontUnderline, true, "FontUnderline"},
        {DISPID_ForeColor, 16777215, "ForeColor"},
        {DISPID_TimeFormat, QString("HH:MM"), "TimeFormat"},
    };
    for (const auto& p : puts) {
        // A new spy for each put, so each count covers that put alone.
        QSignalSpy changed(clock, &Clock::PropertyChanged);
        clock->SetPropertyById(p.id, p.value);
        ASSERT_EQ(changed.count(), 1) << p.name;
        EXPECT_EQ(changed.at(0).at(0).toString(), p.name);
    }
    // A put of the same value is announced again: the host decides what to save.
    QSignalSpy changed(clock, &Clock::PropertyChanged);
    clock->SetForeColor(16777215);
    // Putting the ForeColor the control already has is announced again.
    EXPECT_EQ(changed.count(), 1);
    // The id 0x68030009 is refused with 438, and the count stays at one.
    EXPECT_EQ(ErrorOf([&] { clock->SetPropertyById(0x68030009, 1); }), 438);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ClockTest, ColoursPlainAndFromThePalette) {
    // Only the roles that the system colours map to are set. Text is set only for the disabled
    // group, which grey text reads.
    QPalette pal;
    pal.setColor(QPalette::Button, QColor(10, 20, 30));
    pal.setColor(QPalette::ButtonText, QColor(40, 50, 60));
    pal.setColor(QPalette::Base, QColor(70, 80, 90));
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(1, 2, 3));
    struct {
        OleColor ole;
        QColor expected;
    } const colours[] = {
        {0x0707B5, QColor(181, 7, 7)},     // the main window's colour
        {0x8A5B00, QColor(0, 91, 138)},    // and in the sleep-monitor variant
        {0x000000, QColor(0, 0, 0)},
        {0xFFFFFF, QColor(255, 255, 255)},
        {0x02123456, QColor(0x56, 0x34, 0x12)},  // palette-relative plain colour
        {0x8000000F, QColor(10, 20, 30)},  // button face
        {0x80000012, QColor(40, 50, 60)},  // button text
        {0x80000005, QColor(70, 80, 90)},  // window
        {0x80000011, QColor(1, 2, 3)},     // grey text
    };
    for (const auto& c : colours) EXPECT_EQ(ToQColor(c.ole, pal), c.expected) << std::hex << c.ole;
    // System indexes past the table (0x19, 0x1F, 0x10F) and the high bytes 0x01, 0x40 and 0xFF all
    // fail IsValidOleColor, and ToQColor raises 380 for each.
    for (OleColor bad : {0x80000019u, 0x8000001Fu, 0x8000010Fu, 0x01000001u, 0x40000000u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(IsValidOleColor(bad)) << std::hex << bad;
        EXPECT_EQ(ErrorOf([&] { ToQColor(bad, pal); }), 380) << std::hex << bad;
    }

    // The control's system colours follow the host's palette, also when it changes later.
    host->setPalette(pal);
    QLabel* label = clock->TimeLabel();
    // The label's Window role follows the host's Button colour and WindowText follows ButtonText;
    // a later change to the palette reaches the label at once.
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(10, 20, 30));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(40, 50, 60));
    pal.setColor(QPalette::Button, QColor(11, 22, 33));
    host->setPalette(pal);
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(11, 22, 33));

    // A wrong colour changes nothing.
    QSignalSpy changed(clock, &Clock::PropertyChanged);
    // The invalid value is refused before it is stored, so BackColor keeps its default and no
    // change is announced.
    EXPECT_EQ(ErrorOf([&] { clock->SetBackColor(0x800000FFu); }), 380);
    EXPECT_EQ(clock->BackColor(), kSystemButtonFace);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(ClockTest, BackColorByIdShowsAtOnceAndALargerControlShowsButtonFace) {
    QPalette pal;
    pal.setColor(QPalette::Button, QColor(10, 20, 30));
    host->setPalette(pal);
    clock->ReadProperties(MainWindowBag());
    clock->resize(400, 60);  // larger than the 273 x 33 label
    QSignalSpy changed(clock, &Clock::PropertyChanged);
    // 460725 is 0x0707B5. This put sets BackColor and the label's colour at once, without waiting
    // for a refresh.
    clock->SetPropertyById(0x68030007, 460725);
    EXPECT_EQ(clock->BackColor(), 0x0707B5u);
    EXPECT_EQ(clock->TimeLabel()->palette().color(QPalette::Window), QColor(181, 7, 7));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "BackColor");

    // Inside the label the BackColor shows. At 350,50, outside the 273 x 33 label, the control's
    // own background shows the palette's button colour.
    EXPECT_EQ(PixelAt(clock, QPoint(2, 2)), QColor(181, 7, 7));
    EXPECT_EQ(PixelAt(clock, QPoint(350, 50)), QColor(10, 20, 30));
    // A transparent label lets the control's own background through.
    clock->SetBackStyle(0);
    // BackStyle 0 stops the label's fill, so the pixel at 2,2 shows the button colour as well.
    EXPECT_EQ(PixelAt(clock, QPoint(2, 2)), QColor(10, 20, 30));
}

TEST_F(ClockTest, ClicksAndTextChangesAreRelayedAsEvents) {
    clock->InitProperties();
    clock->SetEnabled(false);  // the test refreshes by hand while the window handles its events
    clock->resize(400, 60);
    host->resize(420, 80);
    host->show();
    // Mouse events need a shown and exposed window; they are sent through its handle at points
    // mapped from the control.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    QSignalSpy click(clock, &Clock::Click);
    QSignalSpy dblClick(clock, &Clock::DblClick);
    QSignalSpy change(clock, &Clock::Change);

    // Through the window, as a user's click arrives.
    QWindow* window = host->windowHandle();
    const QPoint onLabel = clock->mapTo(host.get(), QPoint(10, 10));
    QTest::mouseClick(window, Qt::LeftButton, {}, onLabel);
    EXPECT_EQ(click.count(), 1);
    EXPECT_EQ(dblClick.count(), 0);

    // A double click raises one DblClick and one more Click.
    QTest::mouseDClick(window, Qt::LeftButton, {}, onLabel);
    EXPECT_EQ(dblClick.count(), 1);
    EXPECT_EQ(click.count(), 2);  // the first click of the two, not the second

    // The part of a larger control beside the label raises nothing; nor does another button.
    const int clicks = click.count();
    QTest::mouseClick(window, Qt::LeftButton, {}, clock->mapTo(host.get(), QPoint(350, 50)));
    QTest::mouseClick(window, Qt::RightButton, {}, onLabel);
    // A click beside the label and a right click on it both leave the count unchanged.
    EXPECT_EQ(click.count(), clicks);

    // Change comes with each new text, not with a refresh that shows the same text.
    clock->Timer_Timer();
    // The first refresh replaces the empty text, so Change is raised once; the second shows the
    // same second and raises nothing.
    EXPECT_EQ(change.count(), 1);
    clock->Timer_Timer();
    EXPECT_EQ(change.count(), 1);
    time.Advance(1000);
    clock->Timer_Timer();
    // One second later the text becomes 03:07:10 PM, and Change comes again.
    EXPECT_EQ(change.count(), 2);
    EXPECT_EQ(clock->TimeLabel()->text(), "03:07:10 PM");
}
