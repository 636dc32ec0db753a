// The yardstick of the start-up benchmark: a Qt Widgets program that shows one empty
// window of a given size and title, and nothing else.
//   movanta_bare_window --title TEXT --size WxH
#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const char* title = "Bare window";
    int w = 256, h = 145;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--title") == 0) title = argv[i + 1];
        else if (std::strcmp(argv[i], "--size") == 0 && std::sscanf(argv[i + 1], "%dx%d", &w, &h) != 2) return 2;
    }
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(title));
    window.setFixedSize(w, h);
    window.show();
    return app.exec();
}
