// Draws the printable sleep log's two pictures into a folder (the program folder):
// sleeplog.bmp, the two-week sleep diary form, and logo.bmp, the wordmark.
//
//   movanta-sleeplog-pictures <folder>
//
// The sleep log page is written on a portrait page that the viewer turns a quarter turn
// clockwise, so each picture is drawn upright and stored turned a quarter turn
// counter-clockwise. Sizes follow the places on the page: the form 27 x 17 cm and the
// logo 4.59 x 2 cm as the viewer shows them, at 40 pixels a centimetre.
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <cstdio>

namespace {

constexpr double kPxPerCm = 40;
const QColor kBlue(0, 91, 138);
const QColor kShade(214, 230, 240);
const QColor kLine(70, 70, 70);
const QColor kFaint(170, 170, 170);

QFont Font(double pixels, bool bold) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(static_cast<int>(pixels));
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QImage Canvas(double widthCm, double heightCm) {
    QImage img(static_cast<int>(widthCm * kPxPerCm + 0.5), static_cast<int>(heightCm * kPxPerCm + 0.5),
               QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

// The diary: a row per night for two weeks, the day from noon to noon in hours and half
// hours, and three columns for what may change a night's sleep.
QImage SleepLogForm() {
    QImage img = Canvas(27, 17);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const int left = 20, right = img.width() - 20;
    const int dateWidth = 128, extraWidth = 80, hourWidth = 28;
    const int hoursLeft = left + dateWidth, extrasLeft = hoursLeft + 24 * hourWidth;
    const int top = 92, bandHeight = 26, headHeight = 30, rows = 14, rowHeight = 32;
    const int gridTop = top + bandHeight + headHeight, gridBottom = gridTop + rows * rowHeight;

    p.setPen(kBlue);
    p.setFont(Font(30, true));
    p.drawText(QRect(left, 8, 600, 44), Qt::AlignLeft | Qt::AlignVCenter, "Sleep Log");
    p.setPen(kLine);
    p.setFont(Font(13, false));
    p.drawText(QRect(left, 52, right - left, 34), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
               "Fill in one row each morning: mark when you went to bed and when you got up, shade the time "
               "you slept, and note caffeine, exercise and medicine in the columns on the right.");

    // The bands above the hours: afternoon and evening, then the night and the morning.
    p.fillRect(QRect(hoursLeft, top, 12 * hourWidth, bandHeight), kBlue);
    p.fillRect(QRect(hoursLeft + 12 * hourWidth, top, 12 * hourWidth, bandHeight), kBlue.darker(140));
    p.setPen(Qt::white);
    p.setFont(Font(13, true));
    p.drawText(QRect(hoursLeft, top, 12 * hourWidth, bandHeight), Qt::AlignCenter, "PM");
    p.drawText(QRect(hoursLeft + 12 * hourWidth, top, 12 * hourWidth, bandHeight), Qt::AlignCenter, "AM");

    // The column heads.
    p.fillRect(QRect(left, top + bandHeight, right - left, headHeight), kShade);
    p.setPen(kLine);
    p.setFont(Font(13, true));
    p.drawText(QRect(left, top + bandHeight, dateWidth, headHeight), Qt::AlignCenter, "Date");
    p.setFont(Font(11, false));
    for (int h = 0; h < 24; ++h) {
        const int hour = (12 + h) % 12 == 0 ? 12 : (12 + h) % 12;
        const QString label = QString::number(hour);
        p.drawText(QRect(hoursLeft + h * hourWidth - 4, top + bandHeight, hourWidth + 8, headHeight), Qt::AlignCenter,
                   label);
    }
    const char* extras[3] = {"Caffeine", "Exercise", "Medicine"};
    p.setFont(Font(12, true));
    for (int i = 0; i < 3; ++i)
        p.drawText(QRect(extrasLeft + i * extraWidth, top + bandHeight, extraWidth, headHeight), Qt::AlignCenter,
                   extras[i]);

    // Rows, every other one shaded lightly, then the grid lines over them.
    for (int r = 0; r < rows; ++r) {
        const int y = gridTop + r * rowHeight;
        if (r % 2) p.fillRect(QRect(left, y, right - left, rowHeight), QColor(244, 248, 251));
        p.setPen(kFaint);
        p.setFont(Font(11, false));
        p.drawText(QRect(left + 6, y, dateWidth - 12, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QString("%1.    /    /").arg(r + 1));
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int h = 0; h <= 48; ++h) {
        const int x = hoursLeft + h * hourWidth / 2;
        p.setPen(QPen(h % 2 ? kFaint : kLine, h % 24 == 0 ? 2 : 1));
        p.drawLine(x, h % 2 ? gridTop : top + bandHeight, x, gridBottom);
    }
    for (int i = 1; i <= 3; ++i) {
        p.setPen(QPen(kLine, 1));
        p.drawLine(extrasLeft + i * extraWidth - (i == 3 ? 1 : 0), top + bandHeight,
                   extrasLeft + i * extraWidth - (i == 3 ? 1 : 0), gridBottom);
    }
    for (int r = 0; r <= rows; ++r) {
        p.setPen(QPen(kLine, r == 0 || r == rows ? 2 : 1));
        p.drawLine(left, gridTop + r * rowHeight, right - 1, gridTop + r * rowHeight);
    }
    p.setPen(QPen(kLine, 2));
    p.drawRect(QRect(left, top + bandHeight, right - left - 1, gridBottom - top - bandHeight));

    // The key of the marks.
    p.setRenderHint(QPainter::Antialiasing);
    const int keyTop = gridBottom + 18;
    p.setFont(Font(13, false));
    p.setPen(kLine);
    int x = left;
    auto key = [&](const QString& mark, const QString& meaning, bool shaded) {
        QRect box(x, keyTop, 22, 22);
        if (shaded) p.fillRect(box, kBlue);
        p.drawRect(box);
        p.setFont(Font(15, true));
        p.drawText(box, Qt::AlignCenter, mark);
        p.setFont(Font(13, false));
        p.drawText(QRect(x + 30, keyTop - 2, 260, 26), Qt::AlignLeft | Qt::AlignVCenter, meaning);
        x += 260;
    };
    key(QString::fromUtf8("\xE2\x86\x93"), "went to bed", false);
    key(QString::fromUtf8("\xE2\x86\x91"), "got up", false);
    key("", "asleep", true);
    key("N", "a nap (shade it too)", false);
    return img;
}

// The wordmark with a crescent moon.
QImage Logo() {
    QImage img = Canvas(4.59, 2);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = img.height();
    QPainterPath moon;
    moon.addEllipse(QPointF(h * 0.42, h * 0.5), h * 0.3, h * 0.3);
    QPainterPath bite;
    bite.addEllipse(QPointF(h * 0.55, h * 0.4), h * 0.26, h * 0.26);
    p.fillPath(moon.subtracted(bite), kBlue);
    // The wordmark as large as the room beside the moon allows.
    const double textLeft = h * 0.8, room = img.width() - textLeft - 4;
    double pixels = h * 0.4;
    while (pixels > 8 && QFontMetricsF(Font(pixels, true)).horizontalAdvance("movanta") > room) pixels -= 1;
    p.setPen(kBlue);
    p.setFont(Font(pixels, true));
    p.drawText(QRectF(textLeft, h * 0.12, room, h * 0.5), Qt::AlignLeft | Qt::AlignVCenter, "movanta");
    p.setPen(kLine);
    p.setFont(Font(h * 0.2, false));
    p.drawText(QRectF(h * 0.84, h * 0.6, img.width() - h * 0.84, h * 0.28), Qt::AlignLeft | Qt::AlignVCenter,
               "sleep");
    return img;
}

bool Save(const QImage& upright, const QString& folder, const char* name) {
    const QString path = folder + "/" + name;
    // A quarter turn counter-clockwise, then 24 bits a pixel.
    const QImage stored = upright.transformed(QTransform().rotate(-90)).convertToFormat(QImage::Format_RGB888);
    if (!stored.save(path, "BMP")) {
        std::fprintf(stderr, "movanta-sleeplog-pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: movanta-sleeplog-pictures <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    return Save(SleepLogForm(), folder, "sleeplog.bmp") && Save(Logo(), folder, "logo.bmp") ? 0 : 1;
}
