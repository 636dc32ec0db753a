#pragma once
// A button that is only its picture, as the skinned window's buttons are: no frame, the
// picture greyed while disabled, the hand pointer while enabled.
#include <QAbstractButton>
#include <QPixmap>

namespace mainui {

class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PictureButton(QWidget* parent = nullptr);
    // The picture at the path; false (and the button's text shown instead) when it
    // cannot be read.
    bool LoadPicture(const QString& path);
    void SetPicture(const QPixmap& picture);
    const QPixmap& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPixmap picture_;
};

}  // namespace mainui
