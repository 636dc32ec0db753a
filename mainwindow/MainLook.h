#pragma once
// The main window's look: its colours and its font. Verdana is asked for first; where it
// is missing (it is not free), DejaVu Sans stands in: drawn from the same lineage, it
// keeps Verdana's wide letters and large x-height, so the designed boxes still fit.
#include <QColor>
#include <QFont>
#include <QStringList>

namespace mainui {

inline const QColor kWhite(255, 255, 255);
inline const QColor kFieldGrey(112, 112, 113);
inline const QColor kDarkGrey(78, 78, 78);
inline const QColor kLinkTeal(0, 192, 192);
inline const QColor kYellow(255, 255, 0);
inline const QColor kLabelGrey(153, 153, 159);
// The links' hover colour (&HFFFF).
inline const QColor kHover(255, 255, 0);

inline QFont MainFont(double points = 8.25, bool bold = false) {
    QFont f;
    f.setFamilies(QStringList{QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

}  // namespace mainui
