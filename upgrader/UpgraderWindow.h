#pragma once
// The upgrader's one window: a small fixed tool window with the upgrade button, the
// step and progress texts, the progress bar and the close/restart button. The flow
// behind it is upgrader::Upgrader.
#include <QWidget>
#include <vector>

#include "upgrader/Upgrader.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace upgrader {

class UpgraderWindow : public QWidget, public UpgraderView {
    Q_OBJECT
public:
    explicit UpgraderWindow(QWidget* parent = nullptr);

    // Connects the buttons and the close box to the flow.
    void Bind(Upgrader* flow) { flow_ = flow; }

    void SetUpdateVisible(bool visible) override;
    void SetCloseMovantaVisible(bool visible) override;
    void SetStepVisible(bool visible) override;
    void SetStepText(const std::string& text) override;
    void SetStepFont(double points, int topTwips) override;
    void SetDownloadedVisible(bool visible) override;
    void SetDownloadedText(const std::string& text) override;
    void SetProgressVisible(bool visible) override;
    void SetProgressValue(int percent) override;
    void SetCloseVisible(bool visible) override;
    void SetCloseText(const std::string& text) override;
    void Beep() override;

    QPushButton* cmdUpdate = nullptr;
    QLabel* lblCloseMovanta = nullptr;
    QLabel* lblStep = nullptr;
    QLabel* lblDownloaded = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* cmdClose = nullptr;

    // Twips to pixels at the window's 96 dots per inch: 15 twips a pixel.
    static int Px(int twips) { return (twips + 7) / 15; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Places the shown controls from the sizes their texts take in their fonts: each at
    // its design place or, when the one above it needs the room, below it; labels wrap
    // within the window, which grows to hold what it shows and is never below its
    // design size.
    void Relayout();
    void Show(QWidget* widget, bool visible);

    struct Place {
        QWidget* widget;
        int left, top, width, height;  // design place in pixels
    };
    std::vector<Place> places_;
    Upgrader* flow_ = nullptr;
};

}  // namespace upgrader
