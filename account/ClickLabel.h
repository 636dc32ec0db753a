#pragma once
// A label that acts as a link: the hand pointer, and a click signal on a left-button press.
#include <QLabel>
#include <QMouseEvent>

namespace accountui {

class ClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickLabel(const QString& text, QWidget* parent = nullptr) : QLabel(text, parent) {
        setTextFormat(Qt::PlainText);
        setCursor(Qt::PointingHandCursor);
    }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            e->accept();
            emit clicked();
            return;
        }
        QLabel::mousePressEvent(e);
    }
};

}  // namespace accountui
