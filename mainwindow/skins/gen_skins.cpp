// Draws the main window's skins, button pictures and status lights into a folder (the
// program folder): every picture the window shows is made here, from shapes and text.
//
//   movanta-skin-gen <folder>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

#include "mainwindow/skins/SkinPanels.h"

namespace {

// Sizes in pixels at 96 dpi (15 twips a pixel).
constexpr int Px(int twips) { return (twips + 7) / 15; }

const QColor kRed(181, 7, 7);
const QColor kBlue(0, 91, 138);
const QColor kDark(78, 78, 78);

QFont Font(double points, bool bold) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

bool Save(const QImage& image, const QString& folder, const QString& name) {
    const QString path = folder + "/" + name;
    const bool jpg = name.endsWith(".jpg");
    if (!image.save(path, jpg ? "JPG" : "BMP", jpg ? 95 : -1)) {
        std::fprintf(stderr, "movanta-skin-gen: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The corner text names the site its link opens.
QImage Skin(const QColor& accent, const QString& product, const QString& site) {
    QImage img(Px(10215), Px(6780), QImage::Format_RGB32);
    img.fill(kDark);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The header band that carries the wordmark, the links and the clock.
    QLinearGradient band(0, 0, 0, Px(1260));
    band.setColorAt(0, accent.lighter(130));
    band.setColorAt(1, accent.darker(140));
    p.fillRect(0, 0, img.width(), Px(1260), band);
    p.setPen(Qt::white);
    p.setFont(Font(22, true));
    p.drawText(QRect(Px(600), Px(300), Px(5000), Px(700)), Qt::AlignLeft | Qt::AlignVCenter, "movanta");
    p.setFont(Font(9, false));
    p.drawText(QRect(Px(620), Px(900), Px(5000), Px(300)), Qt::AlignLeft | Qt::AlignVCenter, product);
    // The panels of the user fields and of the device's state.
    p.setPen(QPen(QColor(120, 120, 124), 1));
    p.setBrush(QColor(66, 66, 68));
    for (const mainui::TwipBox& b : mainui::kSkinPanels)
        p.drawRoundedRect(QRectF(Px(b.left), Px(b.top), Px(b.width), Px(b.height)), 6, 6);
    // The status band at the bottom.
    p.fillRect(0, Px(6120), img.width(), img.height() - Px(6120), kDark.darker(130));
    p.setPen(accent.lighter(150));
    p.drawLine(0, Px(6120), img.width(), Px(6120));
    p.setPen(Qt::white);
    const QRect corner(Px(7920), Px(6360), Px(2175), Px(255));
    double points = 8;
    while (points > 5 && QFontMetrics(Font(points, true)).horizontalAdvance(site) > corner.width()) points -= 0.5;
    p.setFont(Font(points, true));
    p.drawText(corner, Qt::AlignRight | Qt::AlignVCenter, site);
    return img;
}

QImage Button(int wTwips, int hTwips, const QColor& face, const QString& caption, double points) {
    QImage img(Px(wTwips), Px(hTwips), QImage::Format_RGB32);
    img.fill(kDark);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, img.height());
    g.setColorAt(0, face.lighter(140));
    g.setColorAt(1, face.darker(130));
    p.setPen(QPen(face.darker(180), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, img.width() - 1, img.height() - 1), 4, 4);
    p.setPen(Qt::white);
    p.setFont(Font(points, true));
    p.drawText(img.rect(), Qt::AlignCenter, caption);
    return img;
}

QImage Light(const QColor& lamp) {
    QImage img(Px(690), Px(330), QImage::Format_RGB32);
    img.fill(kDark.darker(130));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(img.width() / 2.0, img.height() / 2.0);
    QRadialGradient g(c - QPointF(2, 2), img.height() / 2.0);
    g.setColorAt(0, lamp.lighter(170));
    g.setColorAt(1, lamp.darker(150));
    p.setPen(Qt::black);
    p.setBrush(g);
    p.drawEllipse(c, img.height() / 2.0 - 1, img.height() / 2.0 - 1);
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: movanta-skin-gen <folder>\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    bool ok = true;
    // The release hosts of the web site and the sleep site.
    ok &= Save(Skin(kRed, "activity monitors", "www.movanta.example"), folder, "SkinZQ5P.bmp");
    ok &= Save(Skin(kBlue, "sleep monitors", "sleep.movanta.example"), folder, "SkinSleep.jpg");

    struct Pic {
        const char* file;
        int w, h;
        const char* caption;
        double points;
    };
    const Pic designed[] = {
        {"btnSave", 810, 285, "SAVE", 7},
        {"btnDelete", 810, 285, "DELETE", 7},
        {"btnMoveHipaa", 1530, 315, "MOVE HIPAA FILE", 7},
        {"btnInitializeData", 2295, 400, "INITIALIZE", 9},
        {"btnSleepLog", 2175, 400, "PRINTABLE SLEEP LOG", 8},
        {"btnUploadData", 2295, 400, "UPLOAD DATA", 9},
        {"btnViewUploadedData", 2295, 400, "VIEW UPLOADED DATA", 8},
    };
    for (const Pic& d : designed) {
        // The sleep log's button shows only in the sleep variant, in its colours.
        const bool sleepOnly = QString(d.file) == "btnSleepLog";
        ok &= Save(Button(d.w, d.h, sleepOnly ? kBlue : kRed, d.caption, d.points), folder, QString(d.file) + ".bmp");
        ok &= Save(Button(d.w, d.h, kBlue, d.caption, d.points), folder, QString(d.file) + "ActiveON.jpg");
    }
    ok &= Save(Button(240, 255, kDark.lighter(130), "_", 8), folder, "btnMin.bmp");
    ok &= Save(Button(255, 255, kRed, "X", 8), folder, "btnClose.bmp");
    // On the sleep skin the close button takes that skin's blue, as its other buttons do.
    ok &= Save(Button(255, 255, kBlue, "X", 8), folder, "btnCloseActiveON.jpg");
    ok &= Save(Light(QColor(0, 200, 0)), folder, "imgGreenLight.bmp");
    ok &= Save(Light(QColor(220, 0, 0)), folder, "imgRedLight.bmp");
    return ok ? 0 : 1;
}
