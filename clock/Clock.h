#pragma once
// The clock control: a label that shows the current local time, refreshed every half
// second and formatted by its TimeFormat pattern. It knows nothing of its host.
//
// Every property lives in the constituent it delegates to (the label lblTime, the timer),
// except TimeFormat. Each put sends PropertyChanged with the property's name so the host
// knows its saved properties changed. Failures are raised as VbError (common/Error.h):
// 382 for TimeFormat at run time, 380 for a value the property does not take, and 13 or 6
// when a value cannot be converted to the property's type.
#include <QFont>
#include <QLabel>
#include <QSize>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <cstdint>

#include "clock/ClockColors.h"
#include "clock/PropertyBag.h"
#include "clock/TickfaceExport.h"
#include "platform/TimerGuard.h"

namespace Tickface {

// Property ids, the numbers a host uses to set a property without naming it.
enum ClockPropertyId : int32_t {
    DISPID_TimeFormat = 0x68030000,
    DISPID_ForeColor = 0x68030001,
    DISPID_FontUnderline = 0x68030002,
    DISPID_FontStrikethru = 0x68030003,
    DISPID_Enabled = 0x68030004,
    DISPID_BorderStyle = 0x68030005,
    DISPID_BackStyle = 0x68030006,
    DISPID_BackColor = 0x68030007,
    DISPID_AutoSize = 0x68030008,
    DISPID_Font = -512,
};

class TICKFACE_EXPORT Clock : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTimerInterval = 500;  // ms
    static constexpr const char kDefaultTimeFormat[] = "HH:MM:SS AM/PM";

    explicit Clock(QWidget* parent = nullptr);
    ~Clock() override;

    // Sizes are given in twips (1/1440 inch); a device-independent pixel is 15 twips.
    static constexpr int TwipsToPixels(int twips) { return (twips + 7) / 15; }

    bool AutoSize() const;
    void SetAutoSize(bool New_AutoSize);
    OleColor BackColor() const;
    void SetBackColor(OleColor New_BackColor);
    int16_t BackStyle() const;  // 0 transparent, 1 opaque
    void SetBackStyle(int16_t New_BackStyle);
    int16_t BorderStyle() const;  // 0 none, 1 single line
    void SetBorderStyle(int16_t New_BorderStyle);
    // Whether the time is refreshed (the timer runs); not the widget's input state.
    bool Enabled() const;
    void SetEnabled(bool New_Enabled);
    QFont Font() const;
    void SetFont(const QFont& New_Font);
    bool FontStrikethru() const;
    void SetFontStrikethru(bool New_FontStrikethru);
    bool FontUnderline() const;
    void SetFontUnderline(bool New_FontUnderline);
    OleColor ForeColor() const;
    void SetForeColor(OleColor New_ForeColor);
    QVariant TimeFormat() const;
    // Refused with error 382 while the host runs (UserMode): the pattern is set only
    // while the host is being designed, and read back from its saved properties.
    void SetTimeFormat(const QVariant& New_TimeFormat);

    // Sets a property by its id, converting the value as a saved property is converted.
    // An unknown id raises error 438.
    void SetPropertyById(int32_t id, const QVariant& value);

    // The host's ambient state: UserMode is true while it runs (the default), false while
    // it is being designed. The ambient font is the host's font.
    bool UserMode() const { return m_UserMode; }
    void SetUserMode(bool userMode) { m_UserMode = userMode; }
    QFont AmbientFont() const;

    // Persistence, triggered by the host: a newly placed control, loading from saved
    // properties (every value is converted before any is applied, so a load that fails
    // changes nothing), and saving.
    void InitProperties();
    void ReadProperties(const PropertyBag& PropBag);
    void WriteProperties(PropertyBag& PropBag) const;

    // One refresh: the current local time in the TimeFormat pattern into the label.
    void Timer_Timer();

    QLabel* TimeLabel() const { return m_lblTime; }
    const QTimer* RefreshTimer() const { return m_Timer; }

    QSize sizeHint() const override;

signals:
    void Change();
    void Click();
    void DblClick();
    void PropertyChanged(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetCaption(const QString& text);
    void ApplyColors();
    void ApplyBorder();
    void FitLabel();

    QLabel* m_lblTime;
    QTimer* m_Timer;
    platform::ReentryGuard m_TimerGuard;
    QVariant m_TimeFormat;
    bool m_UserMode = true;
    bool m_AutoSize = false;
    OleColor m_BackColor = kSystemButtonFace;
    OleColor m_ForeColor = kSystemButtonText;
    int16_t m_BackStyle = 1;
    int16_t m_BorderStyle = 0;
    // Click tracking on the label: a press seen, and the release that ends a double click.
    bool m_bPressed = false;
    bool m_bAfterDblClick = false;
};

}  // namespace Tickface
