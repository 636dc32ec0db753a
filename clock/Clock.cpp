/*
 * Drives the clock widget. A timer ticks every kTimerInterval ms, formats the host's current time
 * with the TimeFormat text, and puts the result into the label, emitting Change only when the text
 * differs. Property setters write straight into the label, the timer or the colour and style
 * fields, re-apply the derived look, and emit PropertyChanged. Loose QVariant values, from a
 * property bag or from SetPropertyById, pass through the converters in the anonymous namespace,
 * which raise VbError. Colours are kept as OleColor and resolved against the palette by
 * ApplyColors, which runs again on each palette change. Clicks and double clicks are recognised by
 * filtering the label's mouse events.
 */
#include "clock/Clock.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <limits>
#include <optional>

#include "clock/TickfaceHost.h"
#include "clock/TimeFormat.h"
#include "common/Error.h"

namespace Tickface {
namespace {

// Source text of every VbError raised here, including the one ToQColor raises with the same text.
const char kSource[] = "Tickface.Clock";

// The label's place and size, and the control's own design area, in twips.
constexpr int kLabelWidth = 4095;
constexpr int kLabelHeight = 495;
constexpr int kDesignWidth = 4065;
constexpr int kDesignHeight = 450;

// Falls back to ErrorDescription(number) when no text is given; being noreturn lets ToFont and
// ToWholeNumber end on a Raise without a return value.
[[noreturn]] void Raise(long number, const char* description = nullptr) {
    throw VbError(number, description ? description : ErrorDescription(number), kSource);
}

// A saved or passed value as a whole number, the way the runtime converts: True is -1,
// an empty value 0, texts may be decimal or "&H" hexadecimal (32 bits), reals round half
// to even. Anything else is a type mismatch.
long long ToWholeNumber(const QVariant& v) {
    // An empty or null variant converts to 0, so a missing value reads as False, black, or style
    // 0.
    if (!v.isValid() || v.isNull()) return 0;
    switch (v.metaType().id()) {
        case QMetaType::Bool: return v.toBool() ? -1 : 0;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::SChar:
        case QMetaType::Char: return v.toLongLong();
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UChar: {
            const qulonglong u = v.toULongLong();
            // A qulonglong above the long long maximum cannot be returned unchanged, so it
            // overflows instead of wrapping negative.
            if (u > static_cast<qulonglong>(std::numeric_limits<long long>::max())) Raise(vbErrOverflow);
            return static_cast<long long>(u);
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = v.toDouble();
            // The 9e18 bound keeps the cast below within long long, whose maximum is about
            // 9.22e18; NaN and infinities overflow too.
            if (!std::isfinite(d) || std::fabs(d) > 9.0e18) Raise(vbErrOverflow);
            // nearbyint under the default rounding mode rounds half to even: 2.5 gives 2 and 3.5
            // gives 4.
            return static_cast<long long>(std::nearbyint(d));
        }
        case QMetaType::QString:
        case QMetaType::QByteArray: {
            const QString s = v.toString().trimmed();
            bool ok = false;
            // Hex text is read as 32 bits and then taken as signed, so "&HFFFFFFFF" gives -1 and
            // "&H8000000F" gives -2147483633.
            if (s.startsWith(QLatin1String("&H"), Qt::CaseInsensitive)) {
                const QString digits = s.mid(2);
                const uint u = digits.toUInt(&ok, 16);
                if (ok) return static_cast<int32_t>(u);
                // Only used to pick the error: "&H100000000" parses as 64 bits and overflows,
                // while "&HZZ" or a bare "&H" is a type mismatch.
                digits.toULongLong(&ok, 16);
                Raise(ok ? vbErrOverflow : vbErrTypeMismatch);
            }
            // Whole decimal text is tried first; "2.5" fails here, parses as a real and rounds
            // through the Double branch to 2.
            const long long n = s.toLongLong(&ok);
            if (ok) return n;
            const double d = s.toDouble(&ok);
            if (ok) return ToWholeNumber(QVariant(d));
            Raise(vbErrTypeMismatch);
        }
        default: Raise(vbErrTypeMismatch);
    }
}

// Only a QString may spell True or False, in any case; anything else, including "1" or "0", goes
// through ToWholeNumber, so "yes" raises a type mismatch.
bool ToBoolean(const QVariant& v) {
    if (v.metaType().id() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
        if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    }
    return ToWholeNumber(v) != 0;
}

// A 32-bit colour; the signed form of the same bits (-2147483633 for 0x8000000F) is taken too.
OleColor ToColor(const QVariant& v) {
    // The accepted range spans both signed and unsigned 32-bit forms. The uint32 cast turns
    // -2147483633 into 0x8000000F, and IsValidOleColor then decides between a colour and error
    // 380.
    const long long n = ToWholeNumber(v);
    if (n < std::numeric_limits<int32_t>::min() || n > static_cast<long long>(std::numeric_limits<uint32_t>::max()))
        Raise(vbErrOverflow);
    const auto c = static_cast<OleColor>(static_cast<uint32_t>(n));
    if (!IsValidOleColor(c)) Raise(380, "Invalid property value");
    return c;
}

// A 16-bit integer that is 0 or 1 (back and border styles).
int16_t ToStyle(const QVariant& v) {
    // The range check comes first, so 70000 overflows while 2 is in range and raises 380.
    const long long n = ToWholeNumber(v);
    if (n < std::numeric_limits<int16_t>::min() || n > std::numeric_limits<int16_t>::max()) Raise(vbErrOverflow);
    if (n != 0 && n != 1) Raise(380, "Invalid property value");
    return static_cast<int16_t>(n);
}

// A QFont variant passes unchanged; text must parse with QFont::fromString. Any other type, or
// text that fails to parse, is a type mismatch.
QFont ToFont(const QVariant& v) {
    if (v.metaType().id() == QMetaType::QFont) return v.value<QFont>();
    if (v.metaType().id() == QMetaType::QString) {
        QFont f;
        if (f.fromString(v.toString())) return f;
    }
    Raise(vbErrTypeMismatch);
}

}  // namespace

Clock::Clock(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Clock"));
    // The label starts with empty text until the first timeout, 500 ms after start.
    m_lblTime = new QLabel(this);
    m_lblTime->setObjectName(QStringLiteral("lblTime"));
    m_lblTime->setTextFormat(Qt::PlainText);
    m_lblTime->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Rounds twips to the nearest pixel: (4095 + 7) / 15 = 273 wide and (495 + 7) / 15 = 33 high,
    // against a design size of 271 by 30.
    m_lblTime->setGeometry(0, 0, TwipsToPixels(kLabelWidth), TwipsToPixels(kLabelHeight));
    m_lblTime->setAutoFillBackground(true);
    // Routes the label's mouse events through eventFilter, where Click and DblClick are derived.
    m_lblTime->installEventFilter(this);
    // Both Apply calls use the member defaults, giving no frame, button-face fill and button-text
    // text.
    ApplyBorder();
    ApplyColors();

    m_Timer = new QTimer(this);
    m_Timer->setObjectName(QStringLiteral("Timer"));
    m_Timer->setInterval(kTimerInterval);
    connect(m_Timer, &QTimer::timeout, this, &Clock::Timer_Timer);
    m_Timer->start();

    // sizeHint gives 271 by 30 pixels, smaller than the 273 by 33 label, so the label overhangs
    // the control.
    resize(sizeHint());
}

Clock::~Clock() = default;

QSize Clock::sizeHint() const { return QSize(TwipsToPixels(kDesignWidth), TwipsToPixels(kDesignHeight)); }

// Without a parent, the application font stands in as the ambient font.
QFont Clock::AmbientFont() const { return parentWidget() ? parentWidget()->font() : QApplication::font(); }

// ---- properties

bool Clock::AutoSize() const { return m_AutoSize; }
void Clock::SetAutoSize(bool New_AutoSize) {
    m_AutoSize = New_AutoSize;
    // Turning AutoSize off leaves the label at whatever size it last fitted.
    FitLabel();
    emit PropertyChanged(QStringLiteral("AutoSize"));
}

OleColor Clock::BackColor() const { return m_BackColor; }
void Clock::SetBackColor(OleColor New_BackColor) {
    // Validating before the store keeps every stored colour resolvable, so ApplyColors cannot
    // throw from ToQColor.
    if (!IsValidOleColor(New_BackColor)) Raise(380, "Invalid property value");
    m_BackColor = New_BackColor;
    ApplyColors();
    emit PropertyChanged(QStringLiteral("BackColor"));
}

int16_t Clock::BackStyle() const { return m_BackStyle; }
void Clock::SetBackStyle(int16_t New_BackStyle) {
    // Routing through ToStyle raises 380 for anything but 0 or 1 before any state changes.
    m_BackStyle = ToStyle(QVariant(static_cast<int>(New_BackStyle)));
    // Style 0 stops the label filling its background, so the control's own paintEvent fill shows
    // through.
    m_lblTime->setAutoFillBackground(m_BackStyle == 1);
    m_lblTime->update();
    emit PropertyChanged(QStringLiteral("BackStyle"));
}

int16_t Clock::BorderStyle() const { return m_BorderStyle; }
void Clock::SetBorderStyle(int16_t New_BorderStyle) {
    m_BorderStyle = ToStyle(QVariant(static_cast<int>(New_BorderStyle)));
    ApplyBorder();
    // A frame changes the label's content size, so AutoSize has to refit it.
    FitLabel();
    emit PropertyChanged(QStringLiteral("BorderStyle"));
}

// Enabled is the timer's running state and has no separate field.
bool Clock::Enabled() const { return m_Timer->isActive(); }
void Clock::SetEnabled(bool New_Enabled) {
    // A running timer is not started again, because QTimer::start on an active timer restarts its
    // countdown and would delay the next refresh.
    if (!New_Enabled)
        m_Timer->stop();
    else if (!m_Timer->isActive())
        m_Timer->start();
    // Like every setter here, this emits PropertyChanged even when the value is unchanged.
    emit PropertyChanged(QStringLiteral("Enabled"));
}

QFont Clock::Font() const { return m_lblTime->font(); }
void Clock::SetFont(const QFont& New_Font) {
    // A new font carries its own strike and underline flags, replacing the earlier ones.
    m_lblTime->setFont(New_Font);
    FitLabel();
    emit PropertyChanged(QStringLiteral("Font"));
}

bool Clock::FontStrikethru() const { return m_lblTime->font().strikeOut(); }
void Clock::SetFontStrikethru(bool New_FontStrikethru) {
    QFont f = m_lblTime->font();
    f.setStrikeOut(New_FontStrikethru);
    m_lblTime->setFont(f);
    emit PropertyChanged(QStringLiteral("FontStrikethru"));
}

bool Clock::FontUnderline() const { return m_lblTime->font().underline(); }
void Clock::SetFontUnderline(bool New_FontUnderline) {
    QFont f = m_lblTime->font();
    f.setUnderline(New_FontUnderline);
    m_lblTime->setFont(f);
    emit PropertyChanged(QStringLiteral("FontUnderline"));
}

OleColor Clock::ForeColor() const { return m_ForeColor; }
void Clock::SetForeColor(OleColor New_ForeColor) {
    if (!IsValidOleColor(New_ForeColor)) Raise(380, "Invalid property value");
    m_ForeColor = New_ForeColor;
    ApplyColors();
    emit PropertyChanged(QStringLiteral("ForeColor"));
}

QVariant Clock::TimeFormat() const { return m_TimeFormat; }
void Clock::SetTimeFormat(const QVariant& New_TimeFormat) {
    // Raises during run mode; in design mode the value is stored as given, unconverted, and the
    // label shows it only from the next tick.
    if (m_UserMode) Raise(vbErrPropertyRunTime);
    m_TimeFormat = New_TimeFormat;
    emit PropertyChanged(QStringLiteral("TimeFormat"));
}

void Clock::SetPropertyById(int32_t id, const QVariant& value) {
    // Each value is converted before its setter runs, so a conversion failure leaves the property
    // untouched; TimeFormat is passed through raw.
    switch (id) {
        case DISPID_AutoSize: SetAutoSize(ToBoolean(value)); return;
        case DISPID_BackColor: SetBackColor(ToColor(value)); return;
        case DISPID_BackStyle: SetBackStyle(ToStyle(value)); return;
        case DISPID_BorderStyle: SetBorderStyle(ToStyle(value)); return;
        case DISPID_Enabled: SetEnabled(ToBoolean(value)); return;
        case DISPID_Font: SetFont(ToFont(value)); return;
        case DISPID_FontStrikethru: SetFontStrikethru(ToBoolean(value)); return;
        case DISPID_FontUnderline: SetFontUnderline(ToBoolean(value)); return;
        case DISPID_ForeColor: SetForeColor(ToColor(value)); return;
        case DISPID_TimeFormat: SetTimeFormat(value); return;
        default: Raise(438, "Object doesn't support this property or method");
    }
}

// ---- persistence

void Clock::InitProperties() { m_TimeFormat = QString::fromLatin1(kDefaultTimeFormat); }

// Each default passed to ReadProperty matches the one WriteProperties uses, so a key left out of
// the bag reads back as that default.
void Clock::ReadProperties(const PropertyBag& PropBag) {
    const QFont ambient = AmbientFont();
    const bool autoSize = ToBoolean(PropBag.ReadProperty(QStringLiteral("AutoSize"), false));
    const OleColor backColor = ToColor(PropBag.ReadProperty(QStringLiteral("BackColor"), kSystemButtonFace));
    const int16_t backStyle = ToStyle(PropBag.ReadProperty(QStringLiteral("BackStyle"), 1));
    const int16_t borderStyle = ToStyle(PropBag.ReadProperty(QStringLiteral("BorderStyle"), 0));
    const bool enabled = ToBoolean(PropBag.ReadProperty(QStringLiteral("Enabled"), true));
    QFont font = ToFont(PropBag.ReadProperty(QStringLiteral("Font"), ambient));
    const bool strikethru = ToBoolean(PropBag.ReadProperty(QStringLiteral("FontStrikethru"), false));
    const bool underline = ToBoolean(PropBag.ReadProperty(QStringLiteral("FontUnderline"), false));
    const OleColor foreColor = ToColor(PropBag.ReadProperty(QStringLiteral("ForeColor"), kSystemButtonText));
    const QVariant timeFormat =
        PropBag.ReadProperty(QStringLiteral("TimeFormat"), QString::fromLatin1(kDefaultTimeFormat));

    // Applied straight to the constituents: loading is no change the host must save.
    font.setStrikeOut(strikethru);
    font.setUnderline(underline);
    // The separate FontStrikethru and FontUnderline keys override whatever flags the saved font
    // carried.
    m_lblTime->setFont(font);
    m_BackColor = backColor;
    m_ForeColor = foreColor;
    ApplyColors();
    m_BackStyle = backStyle;
    m_lblTime->setAutoFillBackground(m_BackStyle == 1);
    m_BorderStyle = borderStyle;
    ApplyBorder();
    m_AutoSize = autoSize;
    // Runs after the font and border are in place, so AutoSize measures the final look.
    FitLabel();
    if (!enabled)
        m_Timer->stop();
    else if (!m_Timer->isActive())
        m_Timer->start();
    // Unlike SetTimeFormat, loading stores the pattern whatever UserMode is.
    m_TimeFormat = timeFormat;
}

void Clock::WriteProperties(PropertyBag& PropBag) const {
    PropBag.WriteProperty(QStringLiteral("AutoSize"), AutoSize(), false);
    PropBag.WriteProperty(QStringLiteral("BackColor"), BackColor(), kSystemButtonFace);
    // The int cast lets value and default hold the same type when the bag compares them.
    PropBag.WriteProperty(QStringLiteral("BackStyle"), static_cast<int>(BackStyle()), 1);
    PropBag.WriteProperty(QStringLiteral("BorderStyle"), static_cast<int>(BorderStyle()), 0);
    PropBag.WriteProperty(QStringLiteral("Enabled"), Enabled(), true);
    // Strike-through and underline have keys of their own: the saved font leaves them as
    // the ambient font has them, so that a font differing only there is not saved twice.
    const QFont ambient = AmbientFont();
    QFont font = Font();
    font.setStrikeOut(ambient.strikeOut());
    font.setUnderline(ambient.underline());
    // For example, with the label font equal to the ambient font except for underline, this font
    // equals the ambient font and is dropped, and only FontUnderline=True is kept.
    PropBag.WriteProperty(QStringLiteral("Font"), font, ambient);
    PropBag.WriteProperty(QStringLiteral("FontStrikethru"), FontStrikethru(), false);
    PropBag.WriteProperty(QStringLiteral("FontUnderline"), FontUnderline(), false);
    PropBag.WriteProperty(QStringLiteral("ForeColor"), ForeColor(), kSystemButtonText);
    PropBag.WriteProperty(QStringLiteral("TimeFormat"), m_TimeFormat, QString::fromLatin1(kDefaultTimeFormat));
}

// ---- refresh and drawing

void Clock::Timer_Timer() {
    platform::ReentryGuard::Scope scope(m_TimerGuard);
    if (!scope) return;
    // Host() supplies the host's clock when the host has set its own services, and the library's
    // own otherwise. The pattern is read as text on every tick; an unset pattern reads as empty
    // text.
    SetCaption(FormatTime(Host().Now(), m_TimeFormat.toString()));
}

void Clock::SetCaption(const QString& text) {
    // With two ticks a second, both ticks usually format to the same text; the early return keeps
    // FitLabel and Change to real changes.
    if (m_lblTime->text() == text) return;
    m_lblTime->setText(text);
    FitLabel();
    emit Change();
}

void Clock::FitLabel() {
    // Only the label is resized to its text; the control keeps its own size.
    if (m_AutoSize) m_lblTime->adjustSize();
}

void Clock::ApplyBorder() {
    if (m_BorderStyle == 1) {
        m_lblTime->setFrameStyle(QFrame::Box | QFrame::Plain);
        m_lblTime->setLineWidth(1);
    } else {
        m_lblTime->setFrameStyle(QFrame::NoFrame);
    }
}

// Each system colour is resolved here to a concrete colour, so a later palette change needs this
// to run again; for example, button face, index 15, becomes the Active Button entry.
void Clock::ApplyColors() {
    // System colours follow the palette the control inherits from its host.
    const QPalette host = palette();
    QPalette pal = host;
    pal.setColor(QPalette::Window, ToQColor(m_BackColor, host));
    pal.setColor(QPalette::WindowText, ToQColor(m_ForeColor, host));
    // Window is the fill used while BackStyle is 1; WindowText colours the time.
    m_lblTime->setPalette(pal);
}

void Clock::paintEvent(QPaintEvent*) {
    // Where the host makes the control larger than its label, the control's own
    // background shows: the system button face.
    QPainter p(this);
    // This fill ignores BackColor and uses the button face from the control's current palette.
    p.fillRect(rect(), ToQColor(kSystemButtonFace, palette()));
}

void Clock::changeEvent(QEvent* event) {
    // Re-resolves the system colours against the new palette before passing the event on.
    if (event->type() == QEvent::PaletteChange) ApplyColors();
    QWidget::changeEvent(event);
}

bool Clock::eventFilter(QObject* watched, QEvent* event) {
    // The base eventFilter returns false, so the label still gets every event it sees here.
    if (watched != m_lblTime) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) m_bPressed = true;
            break;
        // Qt sends press, release, double-click, release. The first release emits Click; this
        // event emits DblClick and marks the second release, so a double click gives one Click and
        // then DblClick.
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                m_bPressed = true;
                m_bAfterDblClick = true;
                emit DblClick();
            }
            break;
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() != Qt::LeftButton) break;
            // A release outside the label is no click; the release that ends a double
            // click was already reported as DblClick.
            const bool click = m_bPressed && !m_bAfterDblClick && m_lblTime->rect().contains(me->position().toPoint());
            // Both flags reset on every left release, so a press left over from an earlier gesture
            // cannot turn into a later Click.
            m_bPressed = false;
            m_bAfterDblClick = false;
            if (click) emit Click();
            break;
        }
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace Tickface
