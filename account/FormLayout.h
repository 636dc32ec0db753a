#pragma once
// Window layout in the units the windows were designed in: twips, 15 to a pixel at
// 96 dots per inch; colours and fonts as designed.
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QWidget>

namespace accountui {

constexpr int Tw(int twips) { return (twips + 7) / 15; }
inline QRect TwRect(int left, int top, int width, int height) {
    return QRect(Tw(left), Tw(top), Tw(width), Tw(height));
}
inline QFont DesignFont(const char* family, double points, bool bold = false) {
    QFont f(QString::fromLatin1(family));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}
inline void SetColours(QWidget* w, const QColor& text, const QColor& back = QColor()) {
    QPalette p = w->palette();
    if (back.isValid()) {
        p.setColor(QPalette::Window, back);
        p.setColor(QPalette::Base, back);
        p.setColor(QPalette::Button, back);
        w->setAutoFillBackground(true);
    }
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::WindowText, text);
        p.setColor(g, QPalette::Text, text);
        p.setColor(g, QPalette::ButtonText, text);
    }
    // A disabled control's text halfway to its background, so that it looks disabled.
    const QColor under = p.color(QPalette::Disabled, QPalette::Window);
    const QColor faded((text.red() + under.red()) / 2, (text.green() + under.green()) / 2,
                       (text.blue() + under.blue()) / 2);
    p.setColor(QPalette::Disabled, QPalette::WindowText, faded);
    p.setColor(QPalette::Disabled, QPalette::Text, faded);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, faded);
    w->setPalette(p);
}

}  // namespace accountui
