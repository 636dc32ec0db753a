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
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, text);
    if (back.isValid()) {
        p.setColor(QPalette::Window, back);
        p.setColor(QPalette::Base, back);
        p.setColor(QPalette::Button, back);
        w->setAutoFillBackground(true);
    }
    w->setPalette(p);
}

}  // namespace accountui
