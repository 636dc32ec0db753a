/*
 * Draws a button made only of its picture, kept in picture_ and painted stretched over the whole
 * widget. Without a picture it falls back to a thin frame around its text. Being disabled, pressed
 * or focused changes what is drawn, and the enabled state also sets the pointer.
 */
#include "mainwindow/PictureButton.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace mainui {

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // Tab focus only: a mouse click does not take the focus, so the dotted focus frame shows only
    // after keyboard navigation.
    setFocusPolicy(Qt::TabFocus);
}

bool PictureButton::LoadPicture(const QString& path) {
    QPixmap p;
    if (!p.load(path)) return false;
    SetPicture(p);
    return true;
}

void PictureButton::SetPicture(const QPixmap& picture) {
    picture_ = picture;
    update();
}

void PictureButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractButton::changeEvent(event);
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (picture_.isNull()) {
        p.setPen(isEnabled() ? Qt::white : Qt::gray);
        // The rectangle is shrunk by one pixel at the right and bottom so that the frame's outer
        // edges fall inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        p.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    QPixmap shown = picture_;
    if (!isEnabled()) {
        QStyleOption opt;
        opt.initFrom(this);
        // The style derives the greyed form from picture_ each time it is painted; picture_ itself
        // is never changed.
        shown = style()->generatedIconPixmap(QIcon::Disabled, picture_, &opt);
    }
    p.drawPixmap(rect(), shown);
    // A translucent black wash over the picture stands in for a pressed look.
    if (isDown()) p.fillRect(rect(), QColor(0, 0, 0, 60));
    if (hasFocus()) {
        p.setPen(QPen(QColor(255, 255, 255, 160), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

}  // namespace mainui
